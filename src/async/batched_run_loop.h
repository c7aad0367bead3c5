// The UI thread's run loop on a host's event loop, a batch a turn: a turn
// runs what was queued when it began, so work posted meanwhile (a rebuild
// posted by a state change, an engine's answer resumed) waits for the next
// turn, and input, drawing and the engine's own events get their share in
// between. Each host only says how it asks its event loop for a turn.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>

#include "async/run_loop.h"

namespace vd::async {

class BatchedRunLoop : public RunLoop {
 public:
  BatchedRunLoop() = default;
  BatchedRunLoop(const BatchedRunLoop&) = delete;
  BatchedRunLoop& operator=(const BatchedRunLoop&) = delete;

  void post(std::function<void()> work) final;
  std::size_t pending() const noexcept { return queue_.size(); }

 protected:
  ~BatchedRunLoop() override = default;

  // Asks the host's loop for one turn that calls runBatch(). False when it
  // could not be asked: the next post asks again.
  virtual bool requestTurn() = 0;
  // The turn: runs the batch queued when it began, then asks for the next
  // turn if work came meanwhile.
  void runBatch();

 private:
  void askForTurn();

  std::deque<std::function<void()>> queue_;
  // A turn is asked for and has not ended: posts add to it, or to the next.
  bool turnAsked_ = false;
};

}  // namespace vd::async
