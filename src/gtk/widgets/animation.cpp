#include "gtk/widgets/animation.h"

namespace vd::gtk {

namespace {

std::optional<double> gFrozenTime;

// Marks a ticking widget, so that a test can ask any indicator whether it
// keeps the frame clock awake without knowing its type.
constexpr const char* kTickingKey = "vd-animation-ticking";

gboolean redrawOnTick(GtkWidget* widget, GdkFrameClock*, gpointer) {
  gtk_widget_queue_draw(widget);
  return G_SOURCE_CONTINUE;
}

}  // namespace

void setFrozenAnimationTime(std::optional<double> seconds) { gFrozenTime = seconds; }

double elapsedSeconds(GtkWidget* widget, Animation& a) {
  if (gFrozenTime) return *gFrozenTime;
  GdkFrameClock* clock = gtk_widget_get_frame_clock(widget);
  if (!clock) return 0;
  const gint64 now = gdk_frame_clock_get_frame_time(clock);
  if (a.start == 0) a.start = now;
  return static_cast<double>(now - a.start) / 1e6;
}

void startTicking(GtkWidget* widget, Animation& a) {
  if (a.tick != 0) return;
  a.tick = gtk_widget_add_tick_callback(widget, redrawOnTick, nullptr, nullptr);
  g_object_set_data(G_OBJECT(widget), kTickingKey, GINT_TO_POINTER(1));
}

void stopTicking(GtkWidget* widget, Animation& a) {
  if (a.tick != 0) gtk_widget_remove_tick_callback(widget, a.tick);
  a.tick = 0;
  a.start = 0;
  g_object_set_data(G_OBJECT(widget), kTickingKey, nullptr);
}

bool progressAnimating(GtkWidget* indicator) {
  return indicator && g_object_get_data(G_OBJECT(indicator), kTickingKey) != nullptr;
}

}  // namespace vd::gtk
