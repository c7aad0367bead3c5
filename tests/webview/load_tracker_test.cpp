// The load tracker on a fake clock: what the workspace hears of a load, and
// when, for the cases the end-to-end tests can only reach by waiting (the
// watchdog, the supersede grace) or cannot order at will.
#include "webview/load_tracker.h"
#include "webview/webkit/load_error_map.h"

#include "async/run_loop.h"
#include "async/task.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <memory>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vd::webview::webkit {
namespace {

using namespace std::chrono_literals;

// Timers that run only when the test moves the clock or drains the idle queue.
class FakeTimers final : public LoadTracker::Timers {
 public:
  Id idle(std::function<void()> work) override {
    const Id id = next_++;
    idle_.emplace(id, std::move(work));
    return id;
  }
  Id after(std::chrono::milliseconds delay, std::function<void()> work) override {
    const Id id = next_++;
    timed_.emplace(id, Timed{now_ + delay, std::move(work)});
    return id;
  }
  void cancel(Id id) override {
    idle_.erase(id);
    timed_.erase(id);
  }

  void runIdle() {
    while (!idle_.empty()) {
      auto work = std::move(idle_.begin()->second);
      idle_.erase(idle_.begin());
      work();
    }
  }
  // Runs what falls due, in time order, as the clock moves on by `delta`.
  void advance(std::chrono::milliseconds delta) {
    const auto end = now_ + delta;
    for (;;) {
      auto due = timed_.end();
      for (auto it = timed_.begin(); it != timed_.end(); ++it) {
        if (it->second.at <= end && (due == timed_.end() || it->second.at < due->second.at)) due = it;
      }
      if (due == timed_.end()) break;
      now_ = due->second.at;
      auto work = std::move(due->second.work);
      timed_.erase(due);
      work();
    }
    now_ = end;
  }

 private:
  struct Timed {
    std::chrono::milliseconds at;
    std::function<void()> work;
  };
  Id next_ = 1;
  std::chrono::milliseconds now_{0};
  std::map<Id, std::function<void()>> idle_;
  std::map<Id, Timed> timed_;
};

class FakePort final : public LoadTracker::Port {
 public:
  std::vector<std::string> events;
  bool loading = true;
  bool hasDocument = true;
  bool bodyToCheck = false;
  std::vector<std::string> certificateChecks;

  void reportLoadingState(LoadingState state) override {
    events.push_back(state == LoadingState::loading ? "loading" : "completed");
  }
  void reportLoadError(WebErrorStatus status) override { events.emplace_back(webErrorStatusName(status)); }
  bool viewIsLoading() override { return loading; }
  void stopLoading() override { events.emplace_back("stop"); }
  bool startCertificateCheck(const std::string& uri) override {
    certificateChecks.push_back(uri);
    return uri.starts_with("https:");
  }
  void abandonCertificateCheck() override { events.emplace_back("abandon check"); }
  bool watchMainDocument() override { return hasDocument; }
  void stopWatchingMainDocument() override {}
  bool startBodyCheck() override { return bodyToCheck; }
  void abandonBodyCheck() override {}
};

constexpr auto kWatchdog = 45s;
constexpr auto kGrace = 250ms;
const char* const kPage = "https://svc.test/page";

struct Tracker : ::testing::Test {
  FakeTimers timers;
  async::ManualRunLoop loop;
  FakePort port;
  LoadTracker tracker{timers, loop, port, webKitLoadErrors(), LoadTracker::Durations{kWatchdog, kGrace, 2s}};

  // A link in the page: decided, then started, with the view still naming the old page.
  void startLoad(const std::string& uri = kPage) {
    tracker.navigationDecided(uri, false);
    tracker.loadingChanged(true);
    tracker.started("https://svc.test/old");
  }
  void endLoading() {
    tracker.loadingChanged(false);
    timers.runIdle();
  }
  void failWith(std::string_view domain, int code, bool committed = false) {
    tracker.failed(committed, kPage, domain, code);
  }
};

using Events = std::vector<std::string>;

// Fault: a server that accepts and never answers leaves the bar running for ever.
TEST_F(Tracker, TheWatchdogStopsALoadWithoutAResponseAndItIsReportedAsATimeout) {
  startLoad();
  timers.advance(kWatchdog - 1ms);
  EXPECT_EQ(port.events, (Events{"loading"})) << "stopped before its time";
  timers.advance(1ms);
  EXPECT_EQ(port.events, (Events{"loading", "stop"}));
  // The stop comes back from the engine as its own cancellation: no grace,
  // no certificate check, the timeout at once.
  failWith(kWebKitNetworkErrorDomain, kWebKitNetworkCancelled);
  endLoading();
  EXPECT_EQ(port.events, (Events{"loading", "stop", "WebErrorStatusTimeout", "completed"}));
  EXPECT_TRUE(port.certificateChecks.empty());
}

// Fault: a redirect to a silent server ended on a blank page with no card,
// the watchdog's stop taken for a newer navigation's.
TEST_F(Tracker, ARedirectIsPartOfItsLoadAndTheWatchdogStillReportsTheTimeout) {
  startLoad();
  tracker.navigationDecided("https://svc.test/after-redirect", true);
  tracker.redirected("https://svc.test/after-redirect");
  timers.advance(kWatchdog);
  failWith(kWebKitNetworkErrorDomain, kWebKitNetworkCancelled);
  endLoading();
  EXPECT_EQ(port.events, (Events{"loading", "stop", "WebErrorStatusTimeout", "completed"}));
}

TEST_F(Tracker, TheWatchdogWatchesTheMainDocumentAfterTheCommitAndNothingOnceItHasArrived) {
  startLoad();
  timers.advance(kWatchdog - 1s);
  tracker.committed(kPage, 200);
  // The commit starts a new watch for the document itself.
  timers.advance(kWatchdog - 1ms);
  EXPECT_EQ(port.events, (Events{"loading"}));
  timers.advance(1ms);
  EXPECT_EQ(port.events, (Events{"loading", "stop"})) << "a trickling document was not stopped";

  port.events.clear();
  startLoad();
  tracker.committed(kPage, 200);
  tracker.mainDocumentArrived();
  timers.advance(kWatchdog * 2);
  EXPECT_EQ(port.events, (Events{"loading"})) << "a page whose document arrived was stopped";

  // A load that ended by itself before the watchdog fired has nothing to stop.
  port.events.clear();
  port.hasDocument = false;
  startLoad();
  port.loading = false;
  timers.advance(kWatchdog);
  EXPECT_EQ(port.events, (Events{"loading"}));
}

// Fault: a load that a newer navigation took over shows "OperationCanceled",
// or a real stop (window.stop()) shows nothing.
TEST_F(Tracker, ACancellationWaitsForTheGraceInWhichANewerNavigationMayClaimIt) {
  struct Case {
    const char* name;
    std::function<void(Tracker&)> meanwhile;
    Events expected;
  };
  const Case cases[] = {
      {"nothing follows: a stop", [](Tracker&) {}, {"WebErrorStatusOperationCanceled"}},
      {"a navigation is decided", [](Tracker& t) { t.tracker.navigationDecided("https://svc.test/next", false); }, {}},
      {"a new load starts", [](Tracker& t) { t.startLoad("https://svc.test/next"); }, {"loading"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    port.events.clear();
    startLoad();
    port.events.clear();
    failWith(kWebKitNetworkErrorDomain, kWebKitNetworkCancelled);
    timers.advance(kGrace - 1ms);
    EXPECT_TRUE(port.events.empty()) << "reported before the grace ended";
    c.meanwhile(*this);
    timers.advance(1ms);
    EXPECT_EQ(port.events, c.expected);
  }
  // A cancellation that comes after a newer navigation was decided belongs to it.
  port.events.clear();
  startLoad();
  tracker.navigationDecided("https://svc.test/next", false);
  failWith(kGioErrorDomain, G_IO_ERROR_CANCELLED);
  timers.advance(kGrace * 4);
  EXPECT_EQ(port.events, (Events{"loading"}));
  EXPECT_TRUE(port.certificateChecks.empty());
}

// Fault: "navigation completed" before the error, which lets the bar stop
// and the page show for a moment before the card.
TEST_F(Tracker, TheErrorComesBeforeTheCompletionAlsoWhenItsCheckEndsLater) {
  startLoad();
  failWith(kGioErrorDomain, G_IO_ERROR_CONNECTION_REFUSED);
  tracker.loadingChanged(false);
  EXPECT_EQ(port.events, (Events{"loading", "WebErrorStatusCannotConnect"}));
  timers.runIdle();
  EXPECT_EQ(port.events, (Events{"loading", "WebErrorStatusCannotConnect", "completed"}));

  // A bare g-io cancellation before the commit: our own look at the
  // certificate decides, and the completion waits for it.
  port.events.clear();
  startLoad();
  failWith(kGioErrorDomain, G_IO_ERROR_CANCELLED);
  ASSERT_EQ(port.certificateChecks.back(), kPage);
  endLoading();
  EXPECT_EQ(port.events, (Events{"loading"}));
  tracker.certificateChecked({G_TLS_CERTIFICATE_EXPIRED, "", 0});
  EXPECT_EQ(port.events, (Events{"loading", "WebErrorStatusCertificateExpired", "completed"}));

  // A body shorter than its Content-Length promised: a failed load.
  port.events.clear();
  port.bodyToCheck = true;
  startLoad();
  tracker.committed(kPage, 200);
  tracker.finished();
  endLoading();
  EXPECT_EQ(port.events, (Events{"loading"}));
  tracker.bodyChecked(true);
  EXPECT_EQ(port.events, (Events{"loading", "WebErrorStatusConnectionAborted", "completed"}));
}

TEST_F(Tracker, ANewLoadAbandonsTheCheckOfTheOneBefore) {
  startLoad();
  failWith(kGioErrorDomain, G_IO_ERROR_CANCELLED);
  endLoading();
  startLoad("https://svc.test/next");
  tracker.certificateChecked({G_TLS_CERTIFICATE_EXPIRED, "", 0});
  EXPECT_EQ(port.events, (Events{"loading", "loading", "abandon check"}));
}

// What "Try again" loads: the address that failed, not the page still shown.
TEST_F(Tracker, FailuresThatNeverCommitLeaveTheirAddressForTryAgain) {
  struct Case {
    const char* name;
    std::function<void(Tracker&)> fail;
    Events expected;
    std::string retry;
  };
  const Case cases[] = {
      {"connection refused", [](Tracker& t) { t.failWith(kGioErrorDomain, G_IO_ERROR_CONNECTION_REFUSED); },
       {"WebErrorStatusCannotConnect"}, kPage},
      {"a refused port, committed as about:blank", [](Tracker& t) { t.tracker.committed("about:blank", 0); },
       {"WebErrorStatusCannotConnect"}, kPage},
      {"a redirect the link policy refused",
       [](Tracker& t) {
         t.tracker.redirectRefused();
         t.failWith(kWebKitPolicyErrorDomain, 102);
       },
       {"WebErrorStatusRedirectFailed"}, kPage},
      {"a refused redirect whose load ends without a failure",
       [](Tracker& t) {
         t.tracker.redirectRefused();
         t.endLoading();
       },
       {"WebErrorStatusRedirectFailed", "completed"}, kPage},
      {"a 407 without an authenticate signal", [](Tracker& t) { t.tracker.committed(kPage, 407); },
       {"WebErrorStatusValidProxyAuthenticationRequired"}, kPage},
      {"a page that loads", [](Tracker& t) { t.tracker.committed(kPage, 200); }, {}, ""},
      // The reload keys after a link that downloaded a file: the page, not the file again.
      {"a load that became a download", [](Tracker& t) { t.failWith(kWebKitPolicyErrorDomain, 102); }, {}, ""},
      // Where a server sent the load is the server's word, never an address
      // to load again: a javascript: one would run in the page shown.
      {"a redirect to javascript: refused",
       [](Tracker& t) {
         t.tracker.redirected("javascript:alert(document.domain)");
         t.tracker.redirectRefused();
         t.tracker.failed(false, "javascript:alert(document.domain)", kWebKitPolicyErrorDomain, 102);
       },
       {"WebErrorStatusRedirectFailed"}, kPage},
      {"a redirect to another server that then fails",
       [](Tracker& t) {
         t.tracker.navigationDecided("https://elsewhere.test/next", true);
         t.tracker.redirected("https://elsewhere.test/next");
         t.tracker.failed(false, "https://elsewhere.test/next", kGioErrorDomain, G_IO_ERROR_CONNECTION_REFUSED);
       },
       {"WebErrorStatusCannotConnect"}, kPage},
      // Redirects the engine refuses by itself: one status for all of them.
      {"a redirect to data: that the engine ends after committing the redirecting page",
       [](Tracker& t) {
         t.tracker.committed("https://elsewhere.test/r", 302);
         t.tracker.failed(true, "data:text/html,x", kWebKitPolicyErrorDomain, 103);
       },
       {"WebErrorStatusRedirectFailed"}, kPage},
      {"a redirect to about:blank, the same way",
       [](Tracker& t) {
         t.tracker.committed("https://elsewhere.test/r", 302);
         t.tracker.failed(true, "about:blank", kWebKitPolicyErrorDomain, 103);
       },
       {"WebErrorStatusRedirectFailed"}, kPage},
      {"a redirect to javascript: that the engine fails on",
       [](Tracker& t) {
         t.tracker.redirected("javascript:void(0)");
         t.tracker.failed(false, "javascript:void(0)", "", 0);
       },
       {"WebErrorStatusRedirectFailed"}, kPage},
      {"a redirect to ftp:, failed under the address asked for",
       [](Tracker& t) { t.failWith(kWebKitInternalErrorDomain, 0); },
       {"WebErrorStatusRedirectFailed"}, kPage},
      {"a redirect to a page that asks for a proxy login",
       [](Tracker& t) {
         t.tracker.redirected("https://elsewhere.test/login");
         t.tracker.committed("https://elsewhere.test/login", 407);
       },
       {"WebErrorStatusValidProxyAuthenticationRequired"}, kPage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    startLoad();
    port.events.clear();
    c.fail(*this);
    EXPECT_EQ(port.events, c.expected);
    EXPECT_EQ(tracker.retryAddress(), c.retry);
    timers.runIdle();
  }
}

// Fault: a navigate call that never ends when its load never starts.
TEST_F(Tracker, ANavigateCallEndsWhenItsLoadStartsOrAfterTheAcceptanceTime) {
  auto accepted = tracker.expectLoad();
  startLoad();
  EXPECT_FALSE(accepted.ready()) << "resumed inside the engine's signal";
  loop.runUntilIdle();
  EXPECT_TRUE(accepted.ready());

  auto jump = tracker.expectLoad();
  timers.advance(2s - 1ms);
  loop.runUntilIdle();
  EXPECT_FALSE(jump.ready());
  timers.advance(1ms);
  loop.runUntilIdle();
  EXPECT_TRUE(jump.ready());

  auto waiting = tracker.expectLoad();
  tracker.stop();
  loop.runUntilIdle();
  port.events.clear();
  EXPECT_TRUE(waiting.ready()) << "stopping left a navigate call waiting";
  startLoad();
  failWith(kGioErrorDomain, G_IO_ERROR_CONNECTION_REFUSED);
  timers.advance(kWatchdog);
  EXPECT_TRUE(port.events.empty()) << "a stopped tracker still reported";
}

// A navigate call whose caller releases the view as soon as it resumes, as
// the workspace does when it is closed meanwhile.
async::Task<void> navigateThenRelease(std::unique_ptr<LoadTracker>& view, async::Future<void> accepted) {
  co_await accepted;
  view.reset();
}

// Fault: the continuation runs inside the engine's signal handler, which goes
// on using the view it has just released (under ASan, a use after free).
TEST(TrackerContinuations, AWaiterThatReleasesTheViewResumesOnlyAfterTheSignalHandler) {
  FakeTimers timers;
  async::ManualRunLoop loop;
  FakePort port;
  auto view = std::make_unique<LoadTracker>(timers, loop, port, webKitLoadErrors(), LoadTracker::Durations{});
  auto navigate = navigateThenRelease(view, view->expectLoad());
  // The signal handlers that take the load: each one goes on after it has
  // accepted the navigation.
  view->navigationDecided(kPage, false);
  view->loadingChanged(true);
  view->started(kPage);
  EXPECT_NE(view, nullptr) << "released inside the handler";
  EXPECT_FALSE(navigate.done());
  loop.runUntilIdle();
  EXPECT_TRUE(navigate.done());
  EXPECT_EQ(view, nullptr);
}

}  // namespace
}  // namespace vd::webview::webkit
