// The painters of each family of node kinds, one file a family, as the GTK
// host has one component a family: each draws its element in its box, with
// the sizes and opacities of ui/metrics.h and the theme's colours. The
// scene painter (scene_painter.h) walks the tree and picks among them.
#pragma once

#include <optional>

#include "win32/components/paint_context.h"
#include "win32/element.h"

namespace vd::win32::components {

// Content (content.cpp): a frame's or a box's colour, an icon, a text.
void paintFill(const PaintContext& c, const Element& e);
void paintIcon(const PaintContext& c, const Element& e);
void paintText(const PaintContext& c, Element& e);

// Buttons (buttons.cpp): filled, outlined, text and the small floating one,
// with their state layers and focus ring. In a snackbar they take its
// inverse colours.
struct ButtonLook {
  Argb background = 0, foreground = 0, stateBase = 0, border = 0;
  float borderWidth = 0, radius = 0;
};
ButtonLook buttonLook(const Element& e, const ui::Theme& theme, bool inSnackbar);
void paintButton(const PaintContext& c, Element& e, bool inSnackbar);

// Progress indicators (progress.cpp), at the clock's moment.
void paintCircularProgress(const PaintContext& c, const Element& e);
void paintLinearProgress(const PaintContext& c, const Element& e);

// Card and dialog (card_and_dialog.cpp). A card's border goes over its
// content, after it.
void paintCard(const PaintContext& c, const Element& e);
void paintCardBorder(const PaintContext& c, const Element& e);
void paintScrim(const PaintContext& c, const Element& modalLayer);
void paintDialog(const PaintContext& c, Element& e);

// Snackbar (snackbar.cpp): its surface and message; its buttons are drawn
// after it as buttons in a snackbar.
void paintSnackbar(const PaintContext& c, Element& e);

// Tooltip (tooltip.cpp): the box of `owner`'s tooltip in a window
// `windowWidth` wide, above the control (below it at the top edge), and
// the tooltip drawn there.
std::optional<Rect> tooltipBox(Element& owner, const Fonts& fonts, float windowWidth);
void paintTooltip(const PaintContext& c, Element& owner, Rect box);

}  // namespace vd::win32::components
