// The UI thread's run loop on the Win32 message loop.
#pragma once

#include <windows.h>

#include "async/batched_run_loop.h"

namespace vd::win32 {

// A turn is a message sent to a message-only window of the loop's own, on
// the thread that made the loop: so posted work also runs while a modal loop
// that is not ours pumps messages (a window being moved or sized), and the
// next turn is queued behind every message posted meanwhile (the engine's
// answers among them).
class MessageRunLoop final : public async::BatchedRunLoop {
 public:
  MessageRunLoop();
  ~MessageRunLoop() override;

  // Pumps the thread's messages until WM_QUIT; returns its exit code.
  static int run();

 private:
  bool requestTurn() override;
  static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  HWND window_ = nullptr;
};

}  // namespace vd::win32
