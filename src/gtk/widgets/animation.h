// The clock of the indeterminate indicators: frames only while the widget is
// on screen, and a still moment for screenshots.
#pragma once

#include <gtk/gtk.h>

#include <optional>

namespace vd::gtk {

struct Animation {
  guint tick = 0;
  gint64 start = 0;
};

// Seconds since the widget's animation began (or the frozen moment).
double elapsedSeconds(GtkWidget* widget, Animation& animation);
// Called from map and unmap: an idle window with no indicator mapped wakes nothing.
void startTicking(GtkWidget* widget, Animation& animation);
void stopTicking(GtkWidget* widget, Animation& animation);
// True while the indicator asks the frame clock for frames (it is mapped).
bool progressAnimating(GtkWidget* indicator);

// Screenshots need a still picture: with a value, every indicator draws that
// moment of its animation instead of the frame clock's time.
void setFrozenAnimationTime(std::optional<double> seconds);

}  // namespace vd::gtk
