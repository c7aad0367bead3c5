// A Material rounded icon by name ("arrow_back", "cloud_off", "refresh",
// "home", "close"), drawn from its compiled-in SVG path in one colour.
#pragma once

#include <gtk/gtk.h>

#include "gtk/widgets/paint.h"

G_BEGIN_DECLS
#define VD_TYPE_ICON (vd_icon_get_type())
G_DECLARE_FINAL_TYPE(VdIcon, vd_icon, VD, ICON, GtkWidget)
G_END_DECLS

namespace vd::gtk {

GtkWidget* iconNew(const char* name, double size, Argb color);
void iconSet(VdIcon* icon, const char* name, double size, Argb color);
// True when the icon's path data is compiled in.
bool iconKnown(const char* name);

}  // namespace vd::gtk
