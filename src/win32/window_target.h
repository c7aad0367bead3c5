// A window's client area as a Direct2D render target: in WM_PAINT through a
// render target kept for the window, and into a caller's device context for
// WM_PRINTCLIENT. The renderer's window and its overlay windows draw
// through it alike.
#pragma once

#include <windows.h>
#include <d2d1.h>

#include <functional>

#include "com/ptr.h"

namespace vd::win32 {

class WindowTarget {
 public:
  // Draws in logical pixels: the target's DPI is set to `dpi`.
  using Draw = std::function<void(ID2D1RenderTarget*)>;

  // Between BeginPaint and EndPaint of `window`.
  void paint(ID2D1Factory* factory, HWND window, UINT dpi, const Draw& draw);
  // The whole client area of `window` into `dc` (WM_PRINTCLIENT).
  static void print(ID2D1Factory* factory, HWND window, HDC dc, UINT dpi, const Draw& draw);

 private:
  ComPtr<ID2D1HwndRenderTarget> target_;
};

}  // namespace vd::win32
