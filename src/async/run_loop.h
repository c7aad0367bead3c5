// The UI thread's run loop. The app runs on the GLib main loop; tests use the
// manual loop, which runs posted work only when the test says so, so every
// interleaving a test wants is reproducible.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>

namespace vd::async {

class RunLoop {
 public:
  virtual ~RunLoop() = default;
  // Runs `work` later on the UI thread, after what is already queued.
  virtual void post(std::function<void()> work) = 0;
};

// The loop that post() from the screen layer goes to. Set once at start by the
// host (or by a test fixture) before any screen is mounted.
RunLoop& currentRunLoop();
void setCurrentRunLoop(RunLoop* loop);
// The same, or null once the host has taken its loop away (the window has
// closed): for callbacks of an engine that may still come in then.
RunLoop* currentRunLoopIfAny() noexcept;

class ManualRunLoop final : public RunLoop {
 public:
  void post(std::function<void()> work) override;

  // Runs the oldest queued item; false when nothing was queued.
  bool runOne();
  // Runs until the queue is empty, including work queued meanwhile.
  // Returns how many items ran.
  std::size_t runUntilIdle();
  std::size_t pending() const noexcept { return queue_.size(); }

 private:
  std::deque<std::function<void()>> queue_;
};

}  // namespace vd::async
