// The load tracker's timers on the UI thread's message loop, which the
// engine's events also come from: thread timers (SetTimer without a window)
// for delays, and the client's run loop for work after what is queued.
#pragma once

#include <windows.h>

#include <map>
#include <memory>

#include "webview/load_tracker.h"

namespace vd::webview::webview2 {

class MessageLoopTimers final : public LoadTracker::Timers {
 public:
  MessageLoopTimers() = default;
  ~MessageLoopTimers() override;
  MessageLoopTimers(const MessageLoopTimers&) = delete;
  MessageLoopTimers& operator=(const MessageLoopTimers&) = delete;

  Id idle(std::function<void()> work) override;
  Id after(std::chrono::milliseconds delay, std::function<void()> work) override;
  void cancel(Id id) override;

 private:
  static void CALLBACK onTimer(HWND, UINT, UINT_PTR timer, DWORD);

  // Work not yet run, by id; a timer's entry also names its system timer.
  struct Entry {
    std::function<void()> work;
    UINT_PTR timer = 0;
  };
  // Runs entry `id` of `pending`, unless it was cancelled or its owner is gone.
  static void run(const std::shared_ptr<std::map<Id, Entry>>& pending, Id id);
  std::shared_ptr<std::map<Id, Entry>> pending_ = std::make_shared<std::map<Id, Entry>>();
  Id next_ = 1;
};

}  // namespace vd::webview::webview2
