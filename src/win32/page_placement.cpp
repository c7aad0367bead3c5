/*
 * Walks the element tree and hands each hosted web view only the scale, bounds and visibility that
 * differ from those cached on its element. OverlaySync looks for the page by the `shown` set here,
 * so placement comes before its sync().
 */
#include "win32/page_placement.h"

namespace vd::win32 {

void placePages(Element& root, bool dialogOpen, const Viewport& view) {
  visit(root, [&](Element& e) {
    if (e.kind != ui::NodeKind::WebViewSurface || !e.hosted) return;
    const RECT bounds = view.physical(e.rect);
    if (e.placedScale != view.scale) {
      e.hosted->setRasterizationScale(view.scale);
      e.placedScale = view.scale;
    }
    if (!EqualRect(&bounds, &e.placed)) {
      e.hosted->setBounds(bounds);
      e.placed = bounds;
    }
    const bool visible = !e.inert && !dialogOpen && e.rect.w > 0 && e.rect.h > 0;
    if (visible != e.shown) {
      e.hosted->setVisible(visible);
      e.shown = visible;
    }
  });
}

void tellPagesWindowMoved(Element& root) {
  visit(root, [](Element& e) {
    if (e.kind == ui::NodeKind::WebViewSurface && e.hosted) e.hosted->parentWindowMoved();
  });
}

}  // namespace vd::win32
