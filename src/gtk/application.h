// The native host on Linux: a GTK application with one window that shows the
// root screen.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "ui/screen.h"

typedef struct _GtkWindow GtkWindow;
typedef struct _GtkSettings GtkSettings;

namespace vd::gtk {

struct AppOptions {
  // What the window shows: the root screen, mounted once the window exists.
  std::shared_ptr<const ui::Screen> root;
  // Runs once, right after the window has painted its first frame.
  std::function<void(GtkWindow*)> onFirstFrame;
  std::string applicationId = "dev.velorin.Duvoru";
  int defaultWidth = 1280;
  int defaultHeight = 800;
};

// Runs the application until its window closes; returns the exit status.
// Must be called once, on the thread that becomes the UI thread.
int runApplication(const AppOptions& options);

// Before the toolkit starts: US-English toolkit texts whatever the system's
// language, and no dark variant forced through the environment.
void prepareEnvironment();

// The light theme, even when the desktop asks for dark; kept light if the
// desktop changes its mind while the window is open.
void forceLightTheme(GtkSettings* settings);

}  // namespace vd::gtk
