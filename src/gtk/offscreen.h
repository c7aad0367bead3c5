// Pictures of a window as its own renderer draws it: what a screenshot would
// show, taken in-process. For tests and for the host's no-display run.
#pragma once

#include <gtk/gtk.h>

#include <string>

namespace vd::gtk {

// Runs the main loop until the window has painted one more frame (layout
// included). False when no frame came within `timeoutMs` (an unmapped window).
bool waitForFrame(GtkWindow* window, int timeoutMs = 5000);

// The whole window rendered to a texture by the window's own GSK renderer.
// Null while the window is not mapped. The caller owns the texture.
GdkTexture* renderWindow(GtkWindow* window);

// Writes renderWindow() as PNG. False when there was nothing to save or writing failed.
bool saveWindowPng(GtkWindow* window, const std::string& path);

}  // namespace vd::gtk
