// Event streams with cancellable subscriptions, on the one UI thread.
//
// A subscription stops receiving events the moment cancel() is called, even
// in the middle of an emit that has already started. Cancelling is
// asynchronous in form (it returns a Task) because platform backends may need
// to unhook native handlers; callers that do not care simply drop the Task.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "async/task.h"

namespace vd::async {

class Subscription {
 public:
  using CancelFn = std::function<Task<void>()>;

  Subscription() = default;
  explicit Subscription(CancelFn cancel) : cancel_(std::move(cancel)) {}

  // Cancels once; later calls complete at once and do nothing.
  Task<void> cancel() {
    if (auto fn = std::exchange(cancel_, nullptr)) return fn();
    return noop();
  }
  bool cancelled() const noexcept { return !cancel_; }

 private:
  static Task<void> noop() { co_return; }
  CancelFn cancel_;
};

template <typename... Args>
class EventStream {
 public:
  using Handler = std::function<void(Args...)>;

  EventStream() = default;
  EventStream(const EventStream&) = delete;
  EventStream& operator=(const EventStream&) = delete;
  ~EventStream() {
    for (auto& slot : *slots_) slot->active = false;
  }

  Subscription subscribe(Handler handler) {
    auto slot = std::make_shared<Slot>(Slot{std::move(handler), true});
    slots_->push_back(slot);
    std::weak_ptr<Slots> weakSlots = slots_;
    std::weak_ptr<Slot> weakSlot = slot;
    return Subscription([weakSlots, weakSlot] { return unsubscribe(weakSlots, weakSlot); });
  }

  // Delivers to every subscriber active at the time of delivery, in
  // subscription order. Handlers may subscribe or cancel while this runs.
  void emit(const Args&... args) {
    auto snapshot = *slots_;
    for (auto& slot : snapshot) {
      if (slot->active) slot->handler(args...);
    }
  }

  std::size_t subscriberCount() const noexcept { return slots_->size(); }

 private:
  struct Slot {
    Handler handler;
    bool active;
  };
  using Slots = std::vector<std::shared_ptr<Slot>>;

  // A plain function, not a capturing lambda coroutine: the Subscription
  // drops its cancel function as soon as it has called it.
  static Task<void> unsubscribe(std::weak_ptr<Slots> weakSlots, std::weak_ptr<Slot> weakSlot) {
    auto slot = weakSlot.lock();
    if (!slot) co_return;
    slot->active = false;
    if (auto all = weakSlots.lock()) std::erase(*all, slot);
  }
  std::shared_ptr<Slots> slots_ = std::make_shared<Slots>();
};

}  // namespace vd::async
