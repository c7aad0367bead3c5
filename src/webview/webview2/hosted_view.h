// What the Win32 host calls to fit the web view into its window. The host
// finds it through WebViewController::nativeView(). Values set before the
// view exists are applied when it does.
//
// Kept apart from WebView2Engine, with nothing but <windows.h>, so that the
// window's renderer can place the view without seeing the engine.
#pragma once

#include <windows.h>

namespace vd::webview::webview2 {

class HostedView {
 public:
  // In the parent window's client coordinates, physical pixels.
  virtual void setBounds(RECT bounds) = 0;
  virtual void setVisible(bool visible) = 0;
  // The monitor's scale for the window (1.0 at 96 DPI).
  virtual void setRasterizationScale(double scale) = 0;
  // After the host window moved on the screen.
  virtual void parentWindowMoved() = 0;

 protected:
  ~HostedView() = default;
};

}  // namespace vd::webview::webview2
