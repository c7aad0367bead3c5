/*
 * Registers the linked-in GResource bundle with GIO through a function-local static, so later
 * calls do nothing.
 */
#include "gtk/resources.h"

#include <gio/gio.h>

extern "C" GResource* velorin_gtk_get_resource(void);

namespace vd::gtk {

void ensureResources() {
  static const bool registered = [] {
    g_resources_register(velorin_gtk_get_resource());
    return true;
  }();
  (void)registered;
}

}  // namespace vd::gtk
