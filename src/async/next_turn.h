// Resuming on the next turn of a run loop, never inside the caller. An
// engine calls back from inside its own signal handlers and event
// callbacks, and goes on using its objects after the callback returns: a
// continuation resumed there could release the very view whose handler is
// still running. Both engine backends resume their waiters this way.
#pragma once

#include <coroutine>
#include <memory>
#include <utility>
#include <vector>

#include "async/completer.h"
#include "async/run_loop.h"

namespace vd::async {

// co_await nextTurn(loop): the rest of the coroutine runs as posted work.
struct NextTurn {
  RunLoop& loop;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> waiting) const {
    loop.post([waiting] { waiting.resume(); });
  }
  void await_resume() const noexcept {}
};
inline NextTurn nextTurn(RunLoop& loop) { return NextTurn{loop}; }

// Completes `waiters` on the loop's next turn, so that none of them resumes
// inside the caller.
inline void completeOnNextTurn(RunLoop& loop, std::vector<Completer<void>> waiters) {
  if (waiters.empty()) return;
  auto pending = std::make_shared<std::vector<Completer<void>>>(std::move(waiters));
  loop.post([pending] {
    for (auto& waiter : *pending) waiter.complete();
  });
}

}  // namespace vd::async
