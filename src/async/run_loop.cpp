#include "async/run_loop.h"

#include <cassert>
#include <utility>

namespace vd::async {

namespace {
RunLoop* gCurrent = nullptr;
}

RunLoop& currentRunLoop() {
  assert(gCurrent && "setCurrentRunLoop() must be called before the screen layer is used");
  return *gCurrent;
}

RunLoop* currentRunLoopIfAny() noexcept { return gCurrent; }

void setCurrentRunLoop(RunLoop* loop) { gCurrent = loop; }

void ManualRunLoop::post(std::function<void()> work) { queue_.push_back(std::move(work)); }

bool ManualRunLoop::runOne() {
  if (queue_.empty()) return false;
  auto work = std::move(queue_.front());
  queue_.pop_front();
  work();
  return true;
}

std::size_t ManualRunLoop::runUntilIdle() {
  std::size_t count = 0;
  while (runOne()) ++count;
  return count;
}

}  // namespace vd::async
