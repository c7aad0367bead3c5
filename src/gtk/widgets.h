// The few GTK widgets that GTK has no ready equivalent for: a one-child box
// that paints node colours, card surfaces and placement rules; tinted
// Material icons; and the two MD3 indeterminate progress indicators.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <optional>

G_BEGIN_DECLS

// One child, placed by a rule (fill, centre, top edge), inset by padding and
// at most max-width wide. Paints an optional surface (colour, radius, inside
// border, soft downward shadow). A box without a surface is see-through for
// the pointer; a box with one takes every pointer event in its area.
#define VD_TYPE_BIN (vd_bin_get_type())
G_DECLARE_FINAL_TYPE(VdBin, vd_bin, VD, BIN, GtkWidget)

#define VD_TYPE_ICON (vd_icon_get_type())
G_DECLARE_FINAL_TYPE(VdIcon, vd_icon, VD, ICON, GtkWidget)

#define VD_TYPE_CIRCULAR_PROGRESS (vd_circular_progress_get_type())
G_DECLARE_FINAL_TYPE(VdCircularProgress, vd_circular_progress, VD, CIRCULAR_PROGRESS, GtkWidget)

#define VD_TYPE_LINEAR_PROGRESS (vd_linear_progress_get_type())
G_DECLARE_FINAL_TYPE(VdLinearProgress, vd_linear_progress, VD, LINEAR_PROGRESS, GtkWidget)

G_END_DECLS

namespace vd::gtk {

using Argb = std::uint32_t;

enum class Placement { Fill, Center, TopEdge };

struct Surface {
  Argb color = 0;
  double radius = 0;
  Argb borderColor = 0;
  double borderWidth = 0;
  bool shadow = false;
  friend bool operator==(const Surface&, const Surface&) = default;
};

struct BinInsets {
  double left = 0, top = 0, right = 0, bottom = 0;
  friend bool operator==(const BinInsets&, const BinInsets&) = default;
};

GtkWidget* binNew(const char* cssName);
void binSetChild(VdBin* bin, GtkWidget* child);
GtkWidget* binGetChild(VdBin* bin);
void binSetPlacement(VdBin* bin, Placement placement);
void binSetPadding(VdBin* bin, BinInsets padding);
// 0: no limit. A limited box asks for all of its limit (a card exactly that
// wide where the window allows); with `hug` it asks only for its content's width.
void binSetMaxWidth(VdBin* bin, double maxWidth, bool hug = false);
void binSetMinSize(VdBin* bin, double width, double height);
void binSetSurface(VdBin* bin, Surface surface);
// Takes the pointer in its whole area even without a surface of its own
// (one painted by the style sheet, as a dialog's is).
void binSetSolid(VdBin* bin, bool solid);
// For a child that runs its own focus inside (a web view): a focus move from
// within the child goes on past the box, and one from outside focuses the
// child itself, so Tab past a page's last element reaches the next control.
// A page that gets the focus this way shows a ring of `ringColor` round its
// edge (while the window shows focus rings) until the next key or click in it.
void binSetFocusBoundary(VdBin* bin, Argb ringColor);
bool binShowsPageRing(VdBin* bin);

// A Material rounded icon by name ("arrow_back", "cloud_off", "refresh",
// "home"), drawn from its compiled-in SVG path in `color`.
GtkWidget* iconNew(const char* name, double size, Argb color);
void iconSet(VdIcon* icon, const char* name, double size, Argb color);
// True when the icon's path data is compiled in.
bool iconKnown(const char* name);

GtkWidget* circularProgressNew(Argb color, Argb track);
void circularProgressSetColors(VdCircularProgress* p, Argb color, Argb track);
GtkWidget* linearProgressNew(double height, Argb color, Argb track);
void linearProgressSet(VdLinearProgress* p, double height, Argb color, Argb track);
// True while the indicator asks the frame clock for frames (it is mapped).
bool progressAnimating(GtkWidget* indicator);

// Screenshots need a still picture: with a value, every indicator draws that
// moment of its animation instead of the frame clock's time.
void setFrozenAnimationTime(std::optional<double> seconds);

GdkRGBA toRgba(Argb argb);

}  // namespace vd::gtk
