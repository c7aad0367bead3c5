#include "win32/painter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vd::win32 {

Argb withAlpha(Argb color, double opacity) {
  const double a = static_cast<double>((color >> 24) & 0xFF) * std::clamp(opacity, 0.0, 1.0);
  return (color & 0x00FFFFFFu) | (static_cast<Argb>(std::lround(a)) << 24);
}

namespace {

D2D1_COLOR_F colorOf(Argb c) {
  return D2D1_COLOR_F{static_cast<float>((c >> 16) & 0xFF) / 255.0f, static_cast<float>((c >> 8) & 0xFF) / 255.0f,
                      static_cast<float>(c & 0xFF) / 255.0f, static_cast<float>((c >> 24) & 0xFF) / 255.0f};
}

D2D1_RECT_F rectOf(Rect r) { return D2D1_RECT_F{r.x, r.y, r.x + r.w, r.y + r.h}; }

D2D1_POINT_2F point(double x, double y) { return D2D1_POINT_2F{static_cast<float>(x), static_cast<float>(y)}; }

}  // namespace

ID2D1SolidColorBrush* Painter::brush(Argb color) {
  if (!brush_) {
    target_->CreateSolidColorBrush(colorOf(color), &brush_);
  } else {
    brush_->SetColor(colorOf(color));
  }
  return brush_.Get();
}

void Painter::fill(Rect r, Argb color, float radius) {
  if ((color >> 24) == 0 || r.w <= 0 || r.h <= 0) return;
  if (radius > 0) {
    const float rr = std::min({radius, r.w / 2, r.h / 2});
    target_->FillRoundedRectangle(D2D1_ROUNDED_RECT{rectOf(r), rr, rr}, brush(color));
  } else {
    target_->FillRectangle(rectOf(r), brush(color));
  }
}

void Painter::border(Rect r, Argb color, float radius, float width) {
  if ((color >> 24) == 0 || width <= 0) return;
  const Rect inner = r.inset(width / 2, width / 2, width / 2, width / 2);
  const float rr = std::max(0.0f, std::min({radius - width / 2, inner.w / 2, inner.h / 2}));
  target_->DrawRoundedRectangle(D2D1_ROUNDED_RECT{rectOf(inner), rr, rr}, brush(color), width);
}

void Painter::shadow(Rect r, float radius, const Shadow& s) {
  if ((s.color >> 24) == 0) return;
  // Rings from the blur's inner to its outer extent, each a share of the
  // colour: together they fall off from the full colour to nothing across
  // the blur, about as a Gaussian does.
  constexpr int kSteps = 10;
  const Rect base{r.x + s.dx - s.spread, r.y + s.dy - s.spread, r.w + 2 * s.spread, r.h + 2 * s.spread};
  const double share = 1.0 - std::pow(1.0 - static_cast<double>((s.color >> 24) & 0xFF) / 255.0, 1.0 / kSteps);
  const Argb layer = (s.color & 0x00FFFFFFu) | (static_cast<Argb>(std::lround(share * 255)) << 24);
  for (int i = 0; i < kSteps; ++i) {
    const float grow = s.blur * (static_cast<float>(i) + 0.5f) / kSteps - s.blur / 2;
    const Rect ring{base.x - grow, base.y - grow, base.w + 2 * grow, base.h + 2 * grow};
    fill(ring, layer, std::max(0.0f, radius + grow));
  }
}

void Painter::icon(const std::vector<ui::PathOp>& path, float x, float y, float size, Argb color) {
  ComPtr<ID2D1PathGeometry> geometry;
  if (FAILED(factory_->CreatePathGeometry(&geometry))) return;
  ComPtr<ID2D1GeometrySink> sink;
  if (FAILED(geometry->Open(&sink))) return;
  sink->SetFillMode(D2D1_FILL_MODE_WINDING);
  const double k = static_cast<double>(size) / 24.0;
  const double ox = x, oy = y;
  auto at = [&](double px, double py) { return point(ox + px * k, oy + py * k); };
  bool open = false;
  for (const auto& op : path) {
    switch (op.kind) {
      case ui::PathOp::Move:
        if (open) sink->EndFigure(D2D1_FIGURE_END_OPEN);
        sink->BeginFigure(at(op.x, op.y), D2D1_FIGURE_BEGIN_FILLED);
        open = true;
        break;
      case ui::PathOp::Line:
        if (open) sink->AddLine(at(op.x, op.y));
        break;
      case ui::PathOp::Cubic:
        if (open) sink->AddBezier(D2D1_BEZIER_SEGMENT{at(op.x1, op.y1), at(op.x2, op.y2), at(op.x, op.y)});
        break;
      case ui::PathOp::Close:
        if (open) sink->EndFigure(D2D1_FIGURE_END_CLOSED);
        open = false;
        break;
    }
  }
  if (open) sink->EndFigure(D2D1_FIGURE_END_OPEN);
  if (FAILED(sink->Close())) return;
  target_->FillGeometry(geometry.Get(), brush(color));
}

void Painter::arc(float cx, float cy, float radius, double start, double sweep, float width, Argb color,
                  bool roundCaps) {
  if ((color >> 24) == 0) return;
  if (sweep >= 2 * std::numbers::pi - 1e-6) {
    target_->DrawEllipse(D2D1_ELLIPSE{point(cx, cy), radius, radius}, brush(color), width);
    return;
  }
  ComPtr<ID2D1PathGeometry> geometry;
  if (FAILED(factory_->CreatePathGeometry(&geometry))) return;
  ComPtr<ID2D1GeometrySink> sink;
  if (FAILED(geometry->Open(&sink))) return;
  // Cubic pieces of at most a quarter turn each: exact to the eye, and
  // drawn alike by every Direct2D (wine's ignores arc segments).
  const double x = cx, y = cy, r = radius;
  const int pieces = std::max(1, static_cast<int>(std::ceil(sweep / (std::numbers::pi / 2))));
  const double step = sweep / pieces;
  const double k = 4.0 / 3.0 * std::tan(step / 4) * r;
  sink->BeginFigure(point(x + r * std::cos(start), y + r * std::sin(start)), D2D1_FIGURE_BEGIN_HOLLOW);
  for (int i = 0; i < pieces; ++i) {
    const double a = start + step * i, b = a + step;
    sink->AddBezier(D2D1_BEZIER_SEGMENT{
        point(x + r * std::cos(a) - k * std::sin(a), y + r * std::sin(a) + k * std::cos(a)),
        point(x + r * std::cos(b) + k * std::sin(b), y + r * std::sin(b) - k * std::cos(b)),
        point(x + r * std::cos(b), y + r * std::sin(b))});
  }
  sink->EndFigure(D2D1_FIGURE_END_OPEN);
  if (FAILED(sink->Close())) return;
  if (roundCaps && !roundCaps_) {
    D2D1_STROKE_STYLE_PROPERTIES props{};
    props.startCap = props.endCap = props.dashCap = D2D1_CAP_STYLE_ROUND;
    props.lineJoin = D2D1_LINE_JOIN_ROUND;
    props.dashStyle = D2D1_DASH_STYLE_SOLID;
    factory_->CreateStrokeStyle(&props, nullptr, 0, &roundCaps_);
  }
  target_->DrawGeometry(geometry.Get(), brush(color), width, roundCaps ? roundCaps_.Get() : nullptr);
}

void Painter::text(IDWriteTextLayout* layout, float x, float y, Argb color) {
  if (!layout || (color >> 24) == 0) return;
  target_->DrawTextLayout(point(x, y), layout, brush(color), D2D1_DRAW_TEXT_OPTIONS_NONE);
}

}  // namespace vd::win32
