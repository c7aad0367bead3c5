// Content: the colour of a frame or a box, an icon, a text.
#include <algorithm>
#include <cmath>

#include "win32/components/painters.h"
#include "win32/icons.h"

namespace vd::win32::components {

void paintFill(const PaintContext& c, const Element& e) { c.painter.fill(e.rect, e.node.background); }

void paintIcon(const PaintContext& c, const Element& e) {
  const ui::Node& n = e.node;
  const auto* path = iconPath(n.icon);
  if (!path) return;
  // Centred in whatever row it was given: a column row spans the card's width.
  const Rect r = e.rect;
  const float size = px(n.size);
  c.painter.icon(*path, r.x + std::floor((r.w - size) / 2), r.y + std::floor((r.h - size) / 2), size, n.color);
}

void paintText(const PaintContext& c, Element& e) {
  const Rect r = e.rect;
  c.painter.text(e.label.layoutFor(c.fonts, std::max(1.0f, r.w)), r.x, r.y,
                 e.node.color ? e.node.color : c.theme.scheme.onSurface);
}

}  // namespace vd::win32::components
