// A child window of the renderer's window that shows one piece of the drawn
// tree above the page.
//
// The page is a window of its own (the engine's child of our window), and a
// child window covers whatever its parent draws and takes the pointer
// there. What the tree floats over the page (the loading bar, the Back
// button and its tooltip, a snackbar) is therefore drawn a second time into
// a small child window placed above the page in Z order, where it is seen
// and clicked. The overlay paints and forwards the pointer through its
// owner; it has no state of the tree of its own and never takes the
// keyboard focus.
#pragma once

#include <windows.h>
#include <d2d1.h>

#include <functional>

#include "win32/window_target.h"

namespace vd::win32 {

class OverlayWindow {
 public:
  struct Owner {
    ID2D1Factory* factory = nullptr;
    // Draws the piece; the target's origin is the parent's client origin,
    // in physical pixels `origin` away from the overlay's own.
    std::function<void(ID2D1RenderTarget*, POINT origin)> paint;
    // Mouse messages, with the position in the parent's client coordinates.
    std::function<void(HWND from, UINT message, WPARAM, LPARAM)> pointer;
    std::function<UINT()> dpi;
  };

  // Created hidden; place() shows it.
  OverlayWindow(HWND parent, Owner owner);
  ~OverlayWindow();
  OverlayWindow(const OverlayWindow&) = delete;
  OverlayWindow& operator=(const OverlayWindow&) = delete;

  // `bounds` in the parent's client coordinates, physical pixels; `shape`
  // in the overlay's own (null: the whole rectangle), taken over by the
  // call. Moves, sizes, reshapes and repaints only what changed.
  void place(RECT bounds, HRGN shape);
  void invalidate();
  HWND hwnd() const noexcept { return window_; }

  static constexpr const wchar_t* kClassName = L"dev.velorin.Duvoru.Overlay";

 private:
  static LRESULT CALLBACK proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  HWND parent_ = nullptr;
  HWND window_ = nullptr;
  Owner owner_;
  WindowTarget target_;
  RECT bounds_{};
  bool shown_ = false;
};

}  // namespace vd::win32
