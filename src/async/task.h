// Coroutine tasks for the one UI thread.
//
// A Task starts eagerly: calling a coroutine runs it up to its first wait, so
// "start it and do not wait" is simply calling it and dropping the Task. A
// dropped Task detaches: its frame lives on until the coroutine ends and then
// frees itself. Awaiting a Task resumes the awaiter when the task ends, with
// its value or by rethrowing its exception.
//
// Everything here runs on one thread; there are no locks on purpose.
#pragma once

#include <cassert>
#include <coroutine>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace vd::async {

template <typename T = void>
class Task;

namespace detail {

class TaskPromiseBase {
 public:
  std::suspend_never initial_suspend() noexcept { return {}; }

  struct FinalAwaiter {
    bool await_ready() const noexcept { return false; }
    template <typename Promise>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> self) noexcept {
      auto& promise = self.promise();
      promise.finished_ = true;
      if (promise.continuation_) return promise.continuation_;
      // Nobody holds the Task any more: the frame is ours to free.
      if (promise.detached_) self.destroy();
      return std::noop_coroutine();
    }
    void await_resume() const noexcept {}
  };
  FinalAwaiter final_suspend() noexcept { return {}; }

  void unhandled_exception() noexcept { exception_ = std::current_exception(); }

  bool finished() const noexcept { return finished_; }
  void setContinuation(std::coroutine_handle<> c) noexcept { continuation_ = c; }
  void detach() noexcept { detached_ = true; }

 protected:
  void rethrowIfFailed() const {
    if (exception_) std::rethrow_exception(exception_);
  }

  std::coroutine_handle<> continuation_;
  std::exception_ptr exception_;
  bool finished_ = false;
  bool detached_ = false;
};

template <typename T>
class TaskPromise final : public TaskPromiseBase {
 public:
  Task<T> get_return_object() noexcept;

  template <typename U>
    requires std::is_convertible_v<U&&, T>
  void return_value(U&& value) noexcept(std::is_nothrow_constructible_v<T, U&&>) {
    value_.emplace(std::forward<U>(value));
  }

  T takeResult() {
    rethrowIfFailed();
    assert(value_.has_value());
    return std::move(*value_);
  }

 private:
  std::optional<T> value_;
};

template <>
class TaskPromise<void> final : public TaskPromiseBase {
 public:
  Task<void> get_return_object() noexcept;
  void return_void() noexcept {}
  void takeResult() { rethrowIfFailed(); }
};

}  // namespace detail

template <typename T>
class [[nodiscard]] Task {
 public:
  using promise_type = detail::TaskPromise<T>;
  using Handle = std::coroutine_handle<promise_type>;

  Task() noexcept = default;
  explicit Task(Handle h) noexcept : handle_(h) {}
  Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      release();
      handle_ = std::exchange(other.handle_, {});
    }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task() { release(); }

  bool valid() const noexcept { return static_cast<bool>(handle_); }
  bool done() const noexcept { return handle_ && handle_.promise().finished(); }

  // The result of a finished task; rethrows its exception. Only for tests and
  // for callers that checked done().
  decltype(auto) result() {
    assert(done());
    return handle_.promise().takeResult();
  }

  auto operator co_await() && noexcept { return Awaiter{handle_}; }
  auto operator co_await() & noexcept { return Awaiter{handle_}; }

 private:
  struct Awaiter {
    Handle handle;
    bool await_ready() const noexcept { return !handle || handle.promise().finished(); }
    void await_suspend(std::coroutine_handle<> awaiting) noexcept {
      handle.promise().setContinuation(awaiting);
    }
    T await_resume() { return handle.promise().takeResult(); }
  };

  void release() noexcept {
    if (!handle_) return;
    if (handle_.promise().finished()) {
      handle_.destroy();
    } else {
      handle_.promise().detach();
    }
    handle_ = {};
  }

  Handle handle_;
};

template <typename T>
Task<T> detail::TaskPromise<T>::get_return_object() noexcept {
  return Task<T>{std::coroutine_handle<TaskPromise<T>>::from_promise(*this)};
}

inline Task<void> detail::TaskPromise<void>::get_return_object() noexcept {
  return Task<void>{std::coroutine_handle<TaskPromise<void>>::from_promise(*this)};
}

// Starts a task and lets it run on its own. The name makes "nobody waits for
// this" visible at the call site.
template <typename T>
void detach(Task<T> task) {
  (void)task;  // the destructor detaches a running task and frees a finished one
}

}  // namespace vd::async
