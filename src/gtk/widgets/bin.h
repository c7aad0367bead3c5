// The one-child box that the renderer builds most of the tree from: it
// places its child by a rule (fill, centre, top edge), insets it by padding,
// limits its width, and paints the node's surface (colour, radius, inside
// border, soft downward shadow). A box without a surface is see-through for
// the pointer; a box with one takes every pointer event in its area.
#pragma once

#include <gtk/gtk.h>

#include "gtk/widgets/paint.h"

G_BEGIN_DECLS
#define VD_TYPE_BIN (vd_bin_get_type())
G_DECLARE_FINAL_TYPE(VdBin, vd_bin, VD, BIN, GtkWidget)
G_END_DECLS

namespace vd::gtk {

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

}  // namespace vd::gtk
