#include "gtk/widgets/animation.h"

#include <algorithm>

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

double cubicEase(double x1, double y1, double x2, double y2, double t) {
  if (t <= 0) return 0;
  if (t >= 1) return 1;
  // x(s) = t solved by bisection, then y(s).
  auto bez = [](double a, double b, double s) { return 3 * a * (1 - s) * (1 - s) * s + 3 * b * (1 - s) * s * s + s * s * s; };
  double lo = 0, hi = 1, s = t;
  for (int i = 0; i < 30; ++i) {
    s = (lo + hi) / 2;
    if (bez(x1, x2, s) < t) lo = s; else hi = s;
  }
  return bez(y1, y2, s);
}

double easedInterval(double t, double begin, double end, double x1, double y1, double x2, double y2) {
  return cubicEase(x1, y1, x2, y2, std::clamp((t - begin) / (end - begin), 0.0, 1.0));
}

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
