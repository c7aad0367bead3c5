// The one-thread task runtime: eager start, results and failures through
// co_await, completion order, and frames that outlive their owners.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "async/completer.h"
#include "async/event_stream.h"
#include "async/platform_error.h"
#include "async/task.h"

namespace vd::async {
namespace {

// Counts live instances, so a leaked or twice-destroyed frame shows.
struct Counted {
  static inline int live = 0;
  Counted() { ++live; }
  Counted(const Counted&) { ++live; }
  ~Counted() { --live; }
};

Task<int> immediate(int v) { co_return v; }

Task<int> waitFor(Future<int> f, std::vector<std::string>& log, std::string name) {
  log.push_back(name + " start");
  int v = co_await f;
  log.push_back(name + " end");
  co_return v;
}

TEST(Task, StartsEagerlyAndRunsToItsFirstWait) {
  std::vector<std::string> log;
  auto [future, completer] = makeCompleter<int>();
  auto task = waitFor(std::move(future), log, "a");
  EXPECT_EQ(log, (std::vector<std::string>{"a start"}));
  EXPECT_FALSE(task.done());
  completer.complete(7);
  EXPECT_TRUE(task.done());
  EXPECT_EQ(task.result(), 7);
}

TEST(Task, AwaitingAFinishedTaskGivesItsValueAtOnce) {
  auto outer = []() -> Task<int> {
    auto inner = immediate(41);
    EXPECT_TRUE(inner.done());
    co_return co_await inner + 1;
  }();
  ASSERT_TRUE(outer.done());
  EXPECT_EQ(outer.result(), 42);
}

TEST(Task, ExceptionsTravelThroughCoAwait) {
  auto [future, completer] = makeCompleter<int>();
  auto caught = std::make_shared<std::string>();
  auto outer = [](Future<int> f, std::shared_ptr<std::string> out) -> Task<void> {
    try {
      co_await f;
    } catch (const PlatformError& e) {
      *out = e.code() + "|" + e.message().value_or("<none>");
    }
  }(std::move(future), caught);
  completer.fail(std::make_exception_ptr(PlatformError("E42", "")));
  ASSERT_TRUE(outer.done());
  // An empty message is a message, not an absent one.
  EXPECT_EQ(*caught, "E42|");
}

TEST(Task, FailureOfAnAwaitedTaskRethrowsInTheAwaiter) {
  auto failing = []() -> Task<int> {
    throw std::runtime_error("boom");
    co_return 0;
  };
  auto outer = [&]() -> Task<std::string> {
    try {
      co_await failing();
    } catch (const std::runtime_error& e) {
      co_return std::string(e.what());
    }
    co_return std::string("no failure");
  }();
  EXPECT_EQ(outer.result(), "boom");
}

TEST(Task, CompletionsResumeWaitersInTheOrderTheyComplete) {
  std::vector<std::string> log;
  auto [f1, c1] = makeCompleter<int>();
  auto [f2, c2] = makeCompleter<int>();
  auto t1 = waitFor(std::move(f1), log, "first");
  auto t2 = waitFor(std::move(f2), log, "second");
  c2.complete(2);
  c1.complete(1);
  EXPECT_EQ(log, (std::vector<std::string>{"first start", "second start", "second end", "first end"}));
}

TEST(Task, DetachedTaskFreesItsFrameWhenItEndsAfterItsOwnerIsGone) {
  Counted::live = 0;
  auto [future, completer] = makeCompleter<int>();
  {
    struct Owner {
      std::shared_ptr<Counted> kept = std::make_shared<Counted>();
    };
    auto owner = std::make_unique<Owner>();
    detach([](std::shared_ptr<Counted> keep, Future<int> f) -> Task<void> {
      Counted local;
      co_await f;
      (void)keep;
    }(owner->kept, std::move(future)));
    owner.reset();
  }
  EXPECT_EQ(Counted::live, 2);  // the shared one and the frame's local
  completer.complete(1);
  EXPECT_EQ(Counted::live, 0);
}

TEST(Task, DroppedCompleterFailsItsWaiterInsteadOfLeavingItHanging) {
  Counted::live = 0;
  std::string code;
  {
    auto [future, completer] = makeCompleter<int>();
    detach([](Future<int> f, std::string& out) -> Task<void> {
      Counted local;
      try {
        co_await f;
      } catch (const PlatformError& e) {
        out = e.code();
      }
    }(std::move(future), code));
    EXPECT_EQ(Counted::live, 1);
  }
  EXPECT_EQ(code, "Abandoned");
  EXPECT_EQ(Counted::live, 0);
}

TEST(EventStream, CancelledSubscriptionGetsNothingEvenMidEmit) {
  EventStream<int> stream;
  std::vector<std::string> got;
  Subscription second;
  auto first = stream.subscribe([&](int v) {
    got.push_back("first " + std::to_string(v));
    detach(second.cancel());
  });
  second = stream.subscribe([&](int v) { got.push_back("second " + std::to_string(v)); });
  stream.emit(1);
  stream.emit(2);
  EXPECT_EQ(got, (std::vector<std::string>{"first 1", "first 2"}));
  EXPECT_TRUE(second.cancelled());
  EXPECT_EQ(stream.subscriberCount(), 1u);
}

TEST(EventStream, CancellingAfterTheStreamIsGoneIsHarmless) {
  Subscription sub;
  {
    EventStream<int> stream;
    sub = stream.subscribe([](int) {});
  }
  auto t = sub.cancel();
  EXPECT_TRUE(t.done());
  auto again = sub.cancel();
  EXPECT_TRUE(again.done());
}

}  // namespace
}  // namespace vd::async
