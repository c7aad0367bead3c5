// The UI thread's run loop on the GLib main context.
#pragma once

#include <deque>
#include <functional>

#include "async/run_loop.h"

namespace vd::gtk {

// Posted work runs in order, at default priority: before GTK's layout and
// paint of the same main-loop turn, so a rebuild posted by a state change is
// on screen in the next frame. Work posted while a batch runs waits for the
// next turn, so input and drawing still get their share.
class GlibRunLoop final : public async::RunLoop {
 public:
  GlibRunLoop();
  ~GlibRunLoop() override;
  GlibRunLoop(const GlibRunLoop&) = delete;
  GlibRunLoop& operator=(const GlibRunLoop&) = delete;

  void post(std::function<void()> work) override;
  std::size_t pending() const noexcept { return queue_.size(); }

 private:
  static int dispatch(void* self);
  std::deque<std::function<void()>> queue_;
  unsigned source_ = 0;
};

}  // namespace vd::gtk
