// A completer lets a callback finish an awaited call later on the UI thread.
//
//   auto [future, completer] = makeCompleter<int>();
//   engine.startSomething([c = std::move(completer)](int v) mutable { c.complete(v); });
//   int v = co_await future;
//
// A completer dropped without completing fails its future with
// PlatformError{"Abandoned"}, so a coroutine never waits forever on a call
// whose callback will not come, and its frame is not leaked.
#pragma once

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

#include "async/platform_error.h"

namespace vd::async {

namespace detail {

template <typename T>
struct CompletionState {
  using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
  std::variant<std::monostate, Value, std::exception_ptr> result;
  bool completed = false;
  std::coroutine_handle<> waiter;

  void finish() {
    completed = true;
    if (auto w = std::exchange(waiter, {})) w.resume();
  }
};

}  // namespace detail

template <typename T>
class Completer;

template <typename T>
class [[nodiscard]] Future {
 public:
  explicit Future(std::shared_ptr<detail::CompletionState<T>> state) : state_(std::move(state)) {}

  bool ready() const noexcept { return state_->completed; }

  bool await_ready() const noexcept { return state_->completed; }
  void await_suspend(std::coroutine_handle<> h) noexcept { state_->waiter = h; }
  T await_resume() {
    if (auto* e = std::get_if<std::exception_ptr>(&state_->result)) std::rethrow_exception(*e);
    if constexpr (!std::is_void_v<T>) {
      return std::move(std::get<1>(state_->result));
    }
  }

 private:
  std::shared_ptr<detail::CompletionState<T>> state_;
};

template <typename T>
class Completer {
 public:
  explicit Completer(std::shared_ptr<detail::CompletionState<T>> state) : state_(std::move(state)) {}
  Completer(Completer&&) noexcept = default;
  Completer& operator=(Completer&& other) noexcept {
    if (this != &other) {
      abandon();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  Completer(const Completer&) = delete;
  Completer& operator=(const Completer&) = delete;
  ~Completer() { abandon(); }

  bool pending() const noexcept { return state_ && !state_->completed; }

  template <typename... Args>
  void complete(Args&&... value) {
    if (!pending()) return;
    auto state = std::exchange(state_, {});
    if constexpr (std::is_void_v<T>) {
      static_assert(sizeof...(Args) == 0);
      state->result.template emplace<1>();
    } else {
      state->result.template emplace<1>(std::forward<Args>(value)...);
    }
    state->finish();
  }

  void fail(std::exception_ptr error) {
    if (!pending()) return;
    auto state = std::exchange(state_, {});
    state->result.template emplace<2>(std::move(error));
    state->finish();
  }

 private:
  void abandon() noexcept {
    if (!pending()) return;
    try {
      fail(std::make_exception_ptr(PlatformError("Abandoned", "The call was dropped before it completed.")));
    } catch (...) {
      // make_exception_ptr only throws on allocation failure; nothing sensible to do.
    }
  }

  std::shared_ptr<detail::CompletionState<T>> state_;
};

template <typename T = void>
std::pair<Future<T>, Completer<T>> makeCompleter() {
  auto state = std::make_shared<detail::CompletionState<T>>();
  return {Future<T>(state), Completer<T>(state)};
}

}  // namespace vd::async
