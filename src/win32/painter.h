// The drawing calls the renderer needs, on any Direct2D render target (the
// window's or an offscreen bitmap's), in logical pixels.
#pragma once

#include <d2d1.h>
#include <dwrite.h>

#include <cstdint>
#include <vector>

#include "com/ptr.h"
#include "ui/metrics.h"
#include "ui/svg_path.h"

namespace vd::win32 {

using Argb = std::uint32_t;

// A size of ui/metrics.h (or a node's) as the drawing takes it.
constexpr float px(double logical) noexcept { return static_cast<float>(logical); }

struct Rect {
  float x = 0, y = 0, w = 0, h = 0;
  float right() const noexcept { return x + w; }
  float bottom() const noexcept { return y + h; }
  bool contains(float px, float py) const noexcept { return px >= x && py >= y && px < x + w && py < y + h; }
  Rect inset(float l, float t, float r, float b) const noexcept {
    return {x + l, y + t, std::max(0.0f, w - l - r), std::max(0.0f, h - t - b)};
  }
  friend bool operator==(const Rect&, const Rect&) = default;
};

// A CSS-like box shadow: offset, blur radius, spread, colour.
struct Shadow {
  float dx = 0, dy = 0, blur = 0, spread = 0;
  Argb color = 0;
};

// `color` with its alpha multiplied by `opacity`.
Argb withAlpha(Argb color, double opacity);
// The colour's red, green and blue at `opacity` (a scheme's shadow or scrim
// colour, whatever alpha it carries).
inline Argb tint(Argb color, double opacity) { return withAlpha(color | 0xFF000000u, opacity); }
// One of the MD3 shadows of ui/metrics.h in `shadowColor`.
inline Shadow shadowOf(const ui::metrics::BoxShadow& s, Argb shadowColor) {
  return Shadow{px(s.x), px(s.y), px(s.blur), px(s.spread), tint(shadowColor, s.opacity)};
}

class Painter {
 public:
  Painter(ID2D1Factory* factory, ID2D1RenderTarget* target) : factory_(factory), target_(target) {}

  ID2D1RenderTarget* target() const noexcept { return target_; }

  void fill(Rect r, Argb color, float radius = 0);
  // A border of `width` drawn inside the box's edge.
  void border(Rect r, Argb color, float radius, float width);
  // Soft shadow: layered translucent shapes standing in for a Gaussian blur,
  // which plain render targets lack.
  void shadow(Rect r, float radius, const Shadow& s);
  // An icon's 24-unit path scaled into the square at (x, y) of `size`.
  void icon(const std::vector<ui::PathOp>& path, float x, float y, float size, Argb color);
  // A stroked arc with round caps; angles in radians, clockwise from +x.
  void arc(float cx, float cy, float radius, double start, double sweep, float width, Argb color, bool roundCaps);
  void text(IDWriteTextLayout* layout, float x, float y, Argb color);

 private:
  ID2D1SolidColorBrush* brush(Argb color);

  ID2D1Factory* factory_;
  ID2D1RenderTarget* target_;
  ComPtr<ID2D1SolidColorBrush> brush_;
  ComPtr<ID2D1StrokeStyle> roundCaps_;
};

}  // namespace vd::win32
