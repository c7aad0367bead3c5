// The MD3 snackbar: an inverse surface along the bottom with its message;
// its actions and close button are buttons drawn after it.
#include <algorithm>
#include <cmath>

#include "ui/metrics.h"
#include "win32/components/painters.h"
#include "win32/layout.h"

namespace vd::win32::components {

namespace m = ui::metrics;

void paintSnackbar(const PaintContext& c, Element& e) {
  Painter& p = c.painter;
  const auto& s = c.theme.scheme;
  const Rect box = e.rect;
  const float radius = px(m::kSnackbarRadius);
  p.shadow(box, radius, shadowOf(m::kAmbientShadow, s.shadow));
  p.shadow(box, radius, shadowOf(m::kKeyShadow, s.shadow));
  p.fill(box, s.inverseSurface, radius);
  float actions = 0;
  for (auto& child : e.children) actions += child->rect.w;
  const float textW = std::max(1.0f, box.w - Layout::snackbarChrome(e, actions));
  const float th = e.label.heightFor(c.fonts, textW);
  p.text(e.label.layoutFor(c.fonts, textW), box.x + px(m::kSnackbarPaddingStart), box.y + std::round((box.h - th) / 2),
         s.inverseOnSurface);
}

}  // namespace vd::win32::components
