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
  // The window's icon waits for setWindowIconWhenIdle() when its only source
  // is the compiled-in SVG, so that the SVG loader is loaded when the caller
  // says (after the engine has started), not right after the first frame.
  bool iconWhenAsked = false;
  std::string applicationId = "dev.velorin.Duvoru";
  int defaultWidth = 1280;
  int defaultHeight = 800;
};

// Whether the window draws with GTK's cairo renderer, which never calls into
// the dynamic loader while it draws (the GL renderers look up GL entry points
// through it on their first frames). False before the window is realised.
bool drawsWithCairo(GtkWindow* window);

// Registers the types that GTK's own templates name and that the client's
// widgets do not use (the tooltip window's box, image and label). A template
// looks a type up by name through GModule when it is not registered yet, and
// would wait there for as long as another thread holds the loader's lock.
void registerTemplateTypes();

// Runs the application until its window closes; returns the exit status.
// Must be called once, on the thread that becomes the UI thread.
int runApplication(const AppOptions& options);

// Gives the window its icon, if it has none yet, once the main loop has
// nothing else to do (below every default-priority source and the frames).
void setWindowIconWhenIdle(GtkWindow* window);

// For a machine without a GPU, before the toolkit starts: GTK draws with its
// cairo renderer instead of through an emulated GL, whose shaders took two
// thirds of a second to the first frame here. Kept when the user chose a
// renderer. GDK still sets up GL: the engine needs it to show its page
// composited, and without it paints in a mode that stalls the window for up
// to half a second when the page appears during a load. Where GTK does draw
// with cairo, the large buffers of its frames stay in the heap between frames,
// and GDK sets up GL through EGL alone, as the engine does, whatever the
// configuration's visual.
void drawWithCairo();

// Before the toolkit starts: US-English toolkit texts whatever the system's
// language, and no dark variant forced through the environment.
void prepareEnvironment();

// The light theme, even when the desktop asks for dark; kept light if the
// desktop changes its mind while the window is open.
void forceLightTheme(GtkSettings* settings);

}  // namespace vd::gtk
