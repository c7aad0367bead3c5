// The pointer over the renderer's window and its overlays: what lies under
// it (hover, and the tooltip of a floating or icon-only button after a
// while), a press that acts only when it ends on the control it began on,
// a press on a dialog's dim area that dismisses it, and a click that gives
// a control or the find bar's field the keyboard.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>

#include "win32/element.h"
#include "win32/modal_focus.h"
#include "win32/overlay_sync.h"
#include "win32/reconciler.h"
#include "win32/text.h"
#include "win32/viewport.h"

namespace vd::win32 {

class PointerInput {
 public:
  // All borrowed: they outlive this object. `redraw` after every change.
  PointerInput(HWND window, const Reconciler& tree, ModalFocus& focus, const OverlaySync& overlays,
               const Viewport& view, const Fonts& fonts, std::function<void()> redraw);
  ~PointerInput();
  PointerInput(const PointerInput&) = delete;
  PointerInput& operator=(const PointerInput&) = delete;

  // WM_MOUSEMOVE, WM_MOUSELEAVE, WM_LBUTTONDOWN and WM_LBUTTONUP, from the
  // window or from an overlay (`from`), the position in the window's client
  // coordinates, physical pixels.
  void message(HWND from, UINT message, WPARAM wParam, LPARAM lParam);
  // WM_TIMER: true when it was the tooltip's.
  bool onTimer(WPARAM timer);
  // After a render: what left the tree is no longer hovered, pressed or
  // tipped.
  void afterRender();

  std::uint64_t hovered() const noexcept { return hover_; }
  std::uint64_t pressed() const noexcept { return pressed_; }
  // The button whose tooltip shows, or null.
  Element* tooltipOwner() const { return tree_.find(tooltipFor_); }

 private:
  Element* hitAt(float x, float y) const;
  void hoverAt(float x, float y);
  void setHover(Element* e);
  void trackLeave(HWND w);

  static constexpr UINT_PTR kTooltipTimer = 0x5645;
  static constexpr UINT kTooltipDelayMs = 500;

  HWND window_;
  const Reconciler& tree_;
  ModalFocus& focus_;
  const OverlaySync& overlays_;
  const Viewport& view_;
  const Fonts& fonts_;
  std::function<void()> redraw_;
  std::uint64_t hover_ = 0;
  std::uint64_t pressed_ = 0;
  std::uint64_t backdropPressed_ = 0;
  std::uint64_t tooltipFor_ = 0;  // a button whose tooltip shows
  HWND tracking_ = nullptr;       // the window whose WM_MOUSELEAVE is asked for
};

}  // namespace vd::win32
