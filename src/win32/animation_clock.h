// The time the progress indicators are drawn at, and the window's frame
// timer, which runs only while an indicator is shown: an idle window wakes
// nothing.
#pragma once

#include <windows.h>

#include <optional>

#include "win32/element.h"

namespace vd::win32 {

class AnimationClock {
 public:
  // Frames go to `window` as WM_TIMER (none without a window).
  explicit AnimationClock(HWND window) : window_(window) {}
  ~AnimationClock();
  AnimationClock(const AnimationClock&) = delete;
  AnimationClock& operator=(const AnimationClock&) = delete;

  // Every element is drawn at this one moment from now on (still pictures).
  void freeze(double seconds) { frozen_ = seconds; }
  // How long `e` has been running its animation.
  double seconds(const Element& e) const;

  // Starts or stops the frames for the tree as laid out now.
  void update(Element* root);
  bool isFrame(WPARAM timer) const noexcept { return timer == kTimer; }

 private:
  static constexpr UINT_PTR kTimer = 0x5644;  // "VD"
  static constexpr UINT kFrameMs = 16;

  HWND window_;
  bool running_ = false;
  std::optional<double> frozen_;
};

}  // namespace vd::win32
