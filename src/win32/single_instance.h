// One client per user and session, as on Linux: a second start brings the
// running client's window to the front and ends, so that two windows never
// share one engine profile.
#pragma once

#include <windows.h>

#include <chrono>

namespace vd::win32 {

// Held by the running client for as long as it runs.
class SingleInstance {
 public:
  // Claims the instance for this user. owns() is false when another client
  // of the user's runs already.
  SingleInstance();
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  bool owns() const noexcept { return owns_; }

 private:
  HANDLE mutex_ = nullptr;
  bool owns_ = true;
};

// Brings the running client's window to the front, restored if it was
// minimised. That client may still be opening its window: it is waited for,
// for at most `patience`. False when no window showed up.
bool raiseRunningClient(std::chrono::milliseconds patience);

}  // namespace vd::win32
