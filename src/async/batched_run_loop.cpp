#include "async/batched_run_loop.h"

#include <utility>

namespace vd::async {

void BatchedRunLoop::post(std::function<void()> work) {
  queue_.push_back(std::move(work));
  askForTurn();
}

void BatchedRunLoop::askForTurn() {
  if (turnAsked_) return;
  turnAsked_ = requestTurn();
}

void BatchedRunLoop::runBatch() {
  std::deque<std::function<void()>> batch;
  batch.swap(queue_);
  // While the batch runs a turn stays asked for, so work it posts gets its
  // turn when the batch ends: behind whatever the host's loop queued
  // meanwhile, not ahead of it. Also when a piece of work throws.
  struct NextTurn {
    BatchedRunLoop* loop;
    ~NextTurn() {
      loop->turnAsked_ = false;
      if (!loop->queue_.empty()) loop->askForTurn();
    }
  } nextTurn{this};
  while (!batch.empty()) {
    auto work = std::move(batch.front());
    batch.pop_front();
    work();
  }
}

}  // namespace vd::async
