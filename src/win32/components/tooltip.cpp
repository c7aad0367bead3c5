// The tooltip of the floating button and of the icon-only buttons: an
// inverse surface with the button's name, above the button.
#include <algorithm>
#include <cmath>

#include "ui/metrics.h"
#include "win32/components/painters.h"

namespace vd::win32::components {

namespace m = ui::metrics;

namespace {

constexpr float kGap = 6;   // between the button and its tooltip
constexpr float kEdge = 4;  // kept free at the window's edges

}  // namespace

std::optional<Rect> tooltipBox(Element& owner, const Fonts& fonts, float windowWidth) {
  if (owner.label.empty()) return std::nullopt;
  const float tw = owner.label.naturalWidth(fonts);
  const float th = owner.label.heightFor(fonts, tw + 1);
  const float w = tw + 2 * px(m::kTooltipPaddingX), h = th + 2 * px(m::kTooltipPaddingY);
  const Rect r = owner.rect;
  const float x = std::clamp(r.x + (r.w - w) / 2, kEdge, std::max(kEdge, windowWidth - w - kEdge));
  float y = r.y - h - kGap;
  if (y < kEdge) y = r.bottom() + kGap;
  return Rect{std::floor(x), std::floor(y), w, h};
}

void paintTooltip(const PaintContext& c, Element& owner, Rect box) {
  const auto& s = c.theme.scheme;
  c.painter.fill(box, s.inverseSurface, px(m::kTooltipRadius));
  c.painter.text(owner.label.layoutFor(c.fonts, owner.label.naturalWidth(c.fonts) + 1), box.x + px(m::kTooltipPaddingX),
                 box.y + px(m::kTooltipPaddingY), s.inverseOnSurface);
}

}  // namespace vd::win32::components
