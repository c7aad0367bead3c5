// Where the tree is drawn: the window's DPI and its client area in logical
// pixels, and the way from a logical box to the window's physical pixels.
#pragma once

#include <windows.h>

#include <cmath>

#include "win32/painter.h"

namespace vd::win32 {

struct Viewport {
  UINT dpi = 96;  // 96 = 100 %
  double scale = 1;
  float width = 0, height = 0;  // logical

  void setDpi(UINT newDpi) {
    dpi = newDpi;
    scale = newDpi / 96.0;
  }

  void readSize(HWND window) {
    if (!window) return;
    RECT client{};
    GetClientRect(window, &client);
    width = static_cast<float>((client.right - client.left) / scale);
    height = static_cast<float>((client.bottom - client.top) / scale);
  }

  // Client coordinates of the window, physical pixels.
  RECT physical(Rect r) const {
    auto to = [&](float v) { return static_cast<LONG>(std::lround(static_cast<double>(v) * scale)); };
    return RECT{to(r.x), to(r.y), to(r.right()), to(r.bottom())};
  }
};

}  // namespace vd::win32
