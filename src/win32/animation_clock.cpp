/*
 * Takes an indicator's animation time from its age on a monotonic clock, and runs one window timer
 * while the tree holds an indicator that is not inert and has an area.
 */
#include "win32/animation_clock.h"

#include <chrono>

namespace vd::win32 {

AnimationClock::~AnimationClock() {
  if (window_) KillTimer(window_, kTimer);
}

double AnimationClock::seconds(const Element& e) const {
  if (frozen_) return *frozen_;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - e.born).count();
}

void AnimationClock::update(Element* root) {
  bool wanted = false;
  if (root) {
    visit(*root, [&](Element& e) {
      if ((e.kind == ui::NodeKind::CircularProgress || e.kind == ui::NodeKind::LinearProgress) && !e.inert &&
          e.rect.w > 0 && e.rect.h > 0) {
        wanted = true;
      }
    });
  }
  // Only a change passes: SetTimer on a running timer's id would restart its interval.
  if (!window_ || wanted == running_) return;
  running_ = wanted;
  if (wanted) {
    SetTimer(window_, kTimer, kFrameMs, nullptr);
  } else {
    KillTimer(window_, kTimer);
  }
}

}  // namespace vd::win32
