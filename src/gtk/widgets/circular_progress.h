// The MD3 indeterminate circular progress indicator (the spinner).
#pragma once

#include <gtk/gtk.h>

#include "gtk/widgets/paint.h"

G_BEGIN_DECLS
#define VD_TYPE_CIRCULAR_PROGRESS (vd_circular_progress_get_type())
G_DECLARE_FINAL_TYPE(VdCircularProgress, vd_circular_progress, VD, CIRCULAR_PROGRESS, GtkWidget)
G_END_DECLS

namespace vd::gtk {

GtkWidget* circularProgressNew(Argb color, Argb track);
void circularProgressSetColors(VdCircularProgress* p, Argb color, Argb track);

}  // namespace vd::gtk
