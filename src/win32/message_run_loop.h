// The UI thread's run loop on the Win32 message loop.
#pragma once

#include <windows.h>

#include <deque>
#include <functional>

#include "async/run_loop.h"

namespace vd::win32 {

// Posted work runs in order, on the thread that made the loop, from a
// message sent to a message-only window of the loop's own: so it also runs
// while a modal loop that is not ours pumps messages (a window being moved or
// sized). One message stands for a batch: work posted while a batch runs
// waits for the next one, which is queued behind every message posted
// meanwhile (the engine's answers among them), as GLib's idle source lets
// other sources in between on Linux.
class MessageRunLoop final : public async::RunLoop {
 public:
  MessageRunLoop();
  ~MessageRunLoop() override;
  MessageRunLoop(const MessageRunLoop&) = delete;
  MessageRunLoop& operator=(const MessageRunLoop&) = delete;

  void post(std::function<void()> work) override;
  std::size_t pending() const noexcept { return queue_.size(); }

  // Pumps the thread's messages until WM_QUIT; returns its exit code.
  static int run();

 private:
  static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void runBatch();
  void wake();

  HWND window_ = nullptr;
  std::deque<std::function<void()>> queue_;
  bool woken_ = false;
};

}  // namespace vd::win32
