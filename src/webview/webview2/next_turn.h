// Resumes the awaiting coroutine on the next turn of the UI run loop, so that
// an operation completes later, as the contract has it, and no continuation
// runs inside a call from the engine.
#pragma once

#include <coroutine>

#include "async/run_loop.h"

namespace vd::webview::webview2 {

struct NextTurn {
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> waiting) const {
    async::currentRunLoop().post([waiting] { waiting.resume(); });
  }
  void await_resume() const noexcept {}
};
inline NextTurn nextTurn() { return {}; }

}  // namespace vd::webview::webview2
