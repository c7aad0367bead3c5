#include "webview/webview2/message_loop_timers.h"

#include <utility>

#include "async/run_loop.h"

namespace vd::webview::webview2 {

namespace {

// A thread timer's callback is given only the timer's number: this says
// which timers object and which of its entries it stands for.
std::map<UINT_PTR, std::pair<std::weak_ptr<void>, LoadTracker::Timers::Id>>& timersOfThread() {
  static thread_local std::map<UINT_PTR, std::pair<std::weak_ptr<void>, LoadTracker::Timers::Id>> timers;
  return timers;
}

}  // namespace

MessageLoopTimers::~MessageLoopTimers() {
  for (auto& [id, entry] : *pending_) {
    if (entry.timer) {
      KillTimer(nullptr, entry.timer);
      timersOfThread().erase(entry.timer);
    }
  }
  pending_->clear();
}

LoadTracker::Timers::Id MessageLoopTimers::idle(std::function<void()> work) {
  const Id id = next_++;
  (*pending_)[id] = Entry{std::move(work), 0};
  // With no loop the window has gone, and the view with it: nothing is left to tell.
  if (auto* loop = async::currentRunLoopIfAny()) {
    loop->post([weak = std::weak_ptr(pending_), id] { run(weak.lock(), id); });
  }
  return id;
}

LoadTracker::Timers::Id MessageLoopTimers::after(std::chrono::milliseconds delay, std::function<void()> work) {
  const Id id = next_++;
  const auto ms = delay.count() < USER_TIMER_MINIMUM ? USER_TIMER_MINIMUM : delay.count();
  const UINT_PTR timer = SetTimer(nullptr, 0, static_cast<UINT>(ms), &MessageLoopTimers::onTimer);
  if (!timer) return id;  // never runs, as a timer the system could not make
  (*pending_)[id] = Entry{std::move(work), timer};
  timersOfThread()[timer] = {std::weak_ptr<void>(pending_), id};
  return id;
}

void MessageLoopTimers::cancel(Id id) {
  auto it = pending_->find(id);
  if (it == pending_->end()) return;
  if (it->second.timer) {
    KillTimer(nullptr, it->second.timer);
    timersOfThread().erase(it->second.timer);
  }
  pending_->erase(it);
}

void CALLBACK MessageLoopTimers::onTimer(HWND, UINT, UINT_PTR timer, DWORD) {
  // One-shot: a thread timer repeats until it is killed.
  KillTimer(nullptr, timer);
  auto& timers = timersOfThread();
  auto found = timers.find(timer);
  if (found == timers.end()) return;
  const auto [owner, id] = found->second;
  timers.erase(found);
  run(std::static_pointer_cast<std::map<Id, Entry>>(owner.lock()), id);
}

void MessageLoopTimers::run(const std::shared_ptr<std::map<Id, Entry>>& pending, Id id) {
  if (!pending) return;
  auto it = pending->find(id);
  if (it == pending->end()) return;
  // Gone from the table before it runs: the work may set or cancel timers.
  auto due = std::move(it->second.work);
  pending->erase(it);
  due();
}

}  // namespace vd::webview::webview2
