#include "win32/overlay.h"

#include <utility>

namespace vd::win32 {

namespace {

// Two regions alike, or both absent.
bool sameShape(HWND window, HRGN shape) {
  HRGN current = CreateRectRgn(0, 0, 0, 0);
  const int kind = GetWindowRgn(window, current);
  const bool same = kind == ERROR ? shape == nullptr : shape != nullptr && EqualRgn(current, shape);
  DeleteObject(current);
  return same;
}

}  // namespace

OverlayWindow::OverlayWindow(HWND parent, Owner owner) : parent_(parent), owner_(std::move(owner)) {
  static const bool registered = [] {
    WNDCLASSEXW overlay{};
    overlay.cbSize = sizeof overlay;
    overlay.lpfnWndProc = &OverlayWindow::proc;
    overlay.hInstance = GetModuleHandleW(nullptr);
    overlay.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    overlay.lpszClassName = kClassName;
    return RegisterClassExW(&overlay) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }();
  if (!registered) return;
  // No parent notification: the owner raises its overlays when a window of
  // someone else's (the page) appears among its children, not for its own.
  window_ = CreateWindowExW(WS_EX_NOPARENTNOTIFY, kClassName, L"", WS_CHILD | WS_CLIPSIBLINGS, 0, 0, 0, 0, parent,
                            nullptr, GetModuleHandleW(nullptr), this);
}

OverlayWindow::~OverlayWindow() {
  if (window_ && IsWindow(window_)) {
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }
}

void OverlayWindow::place(RECT bounds, HRGN shape) {
  if (!window_) {
    if (shape) DeleteObject(shape);
    return;
  }
  const bool moved = !EqualRect(&bounds, &bounds_);
  if (sameShape(window_, shape)) {
    if (shape) DeleteObject(shape);
  } else {
    SetWindowRgn(window_, shape, FALSE);  // the system owns the region from here
    InvalidateRect(window_, nullptr, FALSE);
  }
  if (moved || !shown_) {
    SetWindowPos(window_, HWND_TOP, bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top,
                 SWP_NOACTIVATE | SWP_SHOWWINDOW);
    bounds_ = bounds;
    shown_ = true;
    InvalidateRect(window_, nullptr, FALSE);
  }
}

void OverlayWindow::invalidate() {
  if (window_) InvalidateRect(window_, nullptr, FALSE);
}

LRESULT CALLBACK OverlayWindow::proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* created = static_cast<OverlayWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
  }
  auto* self = reinterpret_cast<OverlayWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!self) return DefWindowProcW(window, message, wParam, lParam);
  if (message == WM_NCDESTROY) {
    // Destroyed with the parent: the owner's object no longer has a window.
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    self->window_ = nullptr;
    return DefWindowProcW(window, message, wParam, lParam);
  }
  auto draw = [self](ID2D1RenderTarget* target) {
    if (self->owner_.paint) self->owner_.paint(target, POINT{self->bounds_.left, self->bounds_.top});
  };
  switch (message) {
    case WM_PAINT:
      self->target_.paint(self->owner_.factory, window, self->owner_.dpi(), draw);
      return 0;
    case WM_PRINTCLIENT:
      WindowTarget::print(self->owner_.factory, window, reinterpret_cast<HDC>(wParam), self->owner_.dpi(), draw);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_MOUSEMOVE: case WM_LBUTTONDOWN: case WM_LBUTTONUP: case WM_MOUSELEAVE: {
      POINT at{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
      MapWindowPoints(window, self->parent_, &at, 1);
      // A copy, and nothing of `self` afterwards: what the pointer does may
      // render and take this very overlay away.
      auto pointer = self->owner_.pointer;
      if (pointer) pointer(window, message, wParam, MAKELPARAM(at.x, at.y));
      return 0;
    }
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace vd::win32
