// The UI thread's run loop on the GLib main context.
#pragma once

#include "async/batched_run_loop.h"

namespace vd::gtk {

// A turn is an idle source at default priority: before GTK's layout and
// paint of the same main-loop turn, so a rebuild posted by a state change is
// on screen in the next frame.
class GlibRunLoop final : public async::BatchedRunLoop {
 public:
  GlibRunLoop() = default;
  ~GlibRunLoop() override;

 private:
  bool requestTurn() override;
  static int dispatch(void* self);

  unsigned source_ = 0;
};

}  // namespace vd::gtk
