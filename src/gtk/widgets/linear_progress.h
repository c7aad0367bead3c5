// The MD3 indeterminate linear progress indicator (the bar along the top).
#pragma once

#include <gtk/gtk.h>

#include "gtk/widgets/paint.h"

G_BEGIN_DECLS
#define VD_TYPE_LINEAR_PROGRESS (vd_linear_progress_get_type())
G_DECLARE_FINAL_TYPE(VdLinearProgress, vd_linear_progress, VD, LINEAR_PROGRESS, GtkWidget)
G_END_DECLS

namespace vd::gtk {

GtkWidget* linearProgressNew(double height, Argb color, Argb track);
void linearProgressSet(VdLinearProgress* p, double height, Argb color, Argb track);

}  // namespace vd::gtk
