#include "gtk/testing/busy_frames.h"

#include <gdk/gdk.h>
#include <glib.h>

namespace vd::gtk::testing {

void startBusyFramesFromEnvironment() {
  if (!g_getenv("VELORIN_TEST_BUSY_FRAMES")) return;
  g_idle_add_full(
      GDK_PRIORITY_REDRAW,
      [](gpointer) -> gboolean {
        // A frame's worth of work, so that the rest of the client still moves.
        g_usleep(5000);
        return G_SOURCE_CONTINUE;
      },
      nullptr, nullptr);
}

}  // namespace vd::gtk::testing
