// Surfaces: the card (the connection panel's), and the basic dialog over
// its scrim.
#include <algorithm>

#include "ui/metrics.h"
#include "win32/components/painters.h"

namespace vd::win32::components {

namespace m = ui::metrics;

namespace {

// A card's: one faint, wide shadow cast downwards, a slate tint, not black.
constexpr Shadow kCardShadow{0, 10, 30, 0, 0x1A0F172A};

}  // namespace

// Shadow first, then the surface over it. The border is left to paintCardBorder, which has to use
// the same box and radius for the edges to meet.
void paintCard(const PaintContext& c, const Element& e) {
  const ui::Node& n = e.node;
  if (n.shadow) c.painter.shadow(e.rect, px(n.radius), kCardShadow);
  c.painter.fill(e.rect, n.background, px(n.radius));
}

void paintCardBorder(const PaintContext& c, const Element& e) {
  const ui::Node& n = e.node;
  if (n.borderWidth > 0) c.painter.border(e.rect, n.borderColor, px(n.radius), px(n.borderWidth));
}

// Covers the layer's whole box with one translucent colour, so it has to be painted before the
// dialog that stands on it.
void paintScrim(const PaintContext& c, const Element& modalLayer) {
  c.painter.fill(modalLayer.rect, tint(c.theme.scheme.scrim, m::kScrimOpacity));
}

// Draws the surface, the title and the content text below it; the dialog's buttons are not drawn
// here.
void paintDialog(const PaintContext& c, Element& e) {
  Painter& p = c.painter;
  const auto& s = c.theme.scheme;
  const Rect r = e.rect;
  const float radius = px(m::kDialogRadius), pad = px(m::kDialogPadding);
  p.shadow(r, radius, shadowOf(m::kAmbientShadow, s.shadow));
  p.shadow(r, radius, shadowOf(m::kKeyShadow, s.shadow));
  p.fill(r, s.surfaceContainerHigh, radius);
  // Keeps the wrapping width positive in a very narrow dialog: 40 wide with a padding of 24 would
  // give -8, and 1 is used.
  const float inner = std::max(1.0f, r.w - 2 * pad);
  float y = r.y + pad;
  p.text(e.label.layoutFor(c.fonts, inner), r.x + pad, y, s.onSurface);
  // The title's height is taken at the width it was wrapped to, so a title of two lines pushes the
  // content down.
  y += e.label.heightFor(c.fonts, inner) + px(m::kDialogSectionGap);
  p.text(e.label2.layoutFor(c.fonts, inner), r.x + pad, y, s.onSurfaceVariant);
}

}  // namespace vd::win32::components
