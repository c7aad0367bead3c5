// The main-frame load of a web view, as the workspace needs to hear of it:
// when it loads, when it has ended, and what its failure means as a web
// error status. A backend feeds in what its engine's events said; the
// tracker keeps the load's facts, runs the no-response watchdog (also for a
// page that trickles in after its commit) and the grace in which a newer
// navigation may claim a cancellation, and decides when a failure is
// reported. Which status it is reported as is never the tracker's to say:
// the facts go to the engine's LoadErrors table (load_failure.h).
//
// Free of any engine's types: time comes from a Timers, what must be done to
// the view goes through a Port, and how the engine names its errors comes
// from its LoadErrors table, so that a test drives the whole state machine
// with a fake clock and a fake engine.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "async/completer.h"
#include "async/run_loop.h"
#include "webview/engine.h"
#include "webview/load_failure.h"
#include "webview/retry_address.h"
#include "webview/web_error_status.h"

namespace vd::webview {

// Whether a body that has ended with `received` bytes fell short of the
// length its response promised; a `promised` of 0 or less promised nothing.
constexpr bool cameShort(std::uint64_t received, std::int64_t promised) {
  return promised > 0 && received < static_cast<std::uint64_t>(promised);
}

class LoadTracker {
 public:
  // One-shot timers on the UI thread's loop. idle() runs after everything
  // the engine has queued; after() at the default priority once `delay` has passed.
  class Timers {
   public:
    using Id = std::uint64_t;  // never 0
    virtual ~Timers() = default;
    virtual Id idle(std::function<void()> work) = 0;
    virtual Id after(std::chrono::milliseconds delay, std::function<void()> work) = 0;
    virtual void cancel(Id id) = 0;
  };

  // What the tracker reports, and what it needs done to the view.
  class Port {
   public:
    virtual void reportLoadingState(LoadingState state) = 0;
    virtual void reportLoadError(WebErrorStatus status) = 0;
    virtual bool viewIsLoading() = 0;
    // The watchdog gives up on the load; the engine then reports it cancelled.
    virtual void stopLoading() = 0;
    // Starts our own look at the certificate of `uri`'s server; false when
    // there is no TLS server to ask. The answer comes to certificateChecked().
    virtual bool startCertificateCheck(const std::string& uri) = 0;
    virtual void abandonCertificateCheck() = 0;
    // Starts watching the committed main document arrive; false when there
    // is none. mainDocumentArrived() says when it has.
    virtual bool watchMainDocument() = 0;
    virtual void stopWatchingMainDocument() = 0;
    // Starts comparing the finished main document's body with the length
    // its response promised; false when there is nothing to compare. The
    // answer comes to bodyChecked().
    virtual bool startBodyCheck() = 0;
    virtual void abandonBodyCheck() = 0;

   protected:
    ~Port() = default;
  };

  // How long a load may go without a response, and a cancelled load waits
  // for the navigation that may have taken it over.
  struct Durations {
    std::chrono::milliseconds watchdog{std::chrono::seconds(45)};
    std::chrono::milliseconds supersedeGrace{250};
    // A navigate call whose load never starts (a same-document jump) is
    // given up on after this.
    std::chrono::milliseconds acceptance{std::chrono::seconds(2)};
  };

  // Waiters resume on `loop`'s next turn, never inside a signal handler.
  LoadTracker(Timers& timers, async::RunLoop& loop, Port& port, const LoadErrors& errors, Durations durations);
  ~LoadTracker();
  LoadTracker(const LoadTracker&) = delete;
  LoadTracker& operator=(const LoadTracker&) = delete;

  // Completes once the engine has taken the load asked for next (or given
  // up on it), so that a navigate call does not end before its load begins.
  async::Future<void> expectLoad();
  // The address "Try again" loads after a load that never committed; empty
  // when reloading the page shown is right.
  std::string retryAddress() const { return retry_.toLoad(); }
  // The address of the main-frame load last started, as it was asked for.
  const std::string& requestedAddress() const noexcept { return retry_.asked(); }

  // ---- what the view's signals said
  // `serverRedirect`: the engine asks about a redirect as about a navigation,
  // but it goes on the load under way rather than taking over from it.
  void navigationDecided(std::string uri, bool serverRedirect);
  // The link policy refused a redirect; it counts for the page's own load only.
  void redirectRefused();
  void loadingChanged(bool loading);
  void started(std::string viewUri);
  void redirected(std::string viewUri);
  // `responseStatus` is the HTTP status of the main resource, 0 without one.
  void committed(const std::string& uri, unsigned responseStatus);
  void finished();
  void tlsErrors(std::uint32_t flags);
  void authenticationCancelled(CancelledAuthentication why);
  // `committedLoad`: the failure came after the commit. `domain` and `code`
  // name the error as the engine's LoadErrors table knows it.
  void failed(bool committedLoad, const char* uri, std::string_view domain, int code);
  void certificateChecked(CertificateCheck found);
  void bodyChecked(bool shortBody);
  void mainDocumentArrived();
  // The web process died: nothing of the load in flight is waited for any more.
  void processGone();
  // The view is going: no timer, check or waiter stays behind.
  void stop();

 private:
  void acceptLoads();
  void startWatchdog();
  void stopWatchdog();
  void watchMainDocument();
  void stopWatchingMainDocument();
  void report(const LoadFailure& failure);
  void reportRefusedRedirect();
  void awaitSupersede(LoadFailure failure, std::uint64_t navigation);
  void finishCertificateCheck(LoadFailure failure, std::uint64_t navigation);
  void releaseHeldCompletion();
  void cancelTimer(Timers::Id& id);

  Timers& timers_;
  async::RunLoop& loop_;
  Port& port_;
  const LoadErrors& errors_;
  Durations durations_;
  bool stopped_ = false;

  std::string decidedUri_;  // the main-frame navigation decided on last
  std::string startedUri_;  // where the load is now, after its redirects
  RetryAddress retry_;
  std::uint32_t tlsFlags_ = 0;
  CancelledAuthentication authentication_ = CancelledAuthentication::none;
  bool redirected_ = false;
  // The main-frame load has started and not committed yet.
  bool provisional_ = false;
  // A redirect of that load was refused by the link policy: its failure is
  // the redirect's, not a stop.
  bool redirectRefused_ = false;
  bool watchdogStopped_ = false;
  bool loadFailed_ = false;  // a failure came for the current load
  bool watchingDocument_ = false;
  // Main-frame navigations decided so far, and the count when the current load started.
  std::uint64_t navigations_ = 0;
  std::uint64_t loadNavigation_ = 0;

  Timers::Id watchdog_ = 0;
  Timers::Id loadingIdle_ = 0;
  Timers::Id cancelTimer_ = 0;
  Timers::Id acceptTimer_ = 0;
  std::vector<async::Completer<void>> acceptWaiters_;
  std::optional<LoadFailure> pendingCancel_;
  std::uint64_t pendingCancelNavigation_ = 0;
  // The failure whose certificate is being looked at, and the count then.
  std::optional<LoadFailure> checking_;
  std::uint64_t checkingNavigation_ = 0;
  bool bodyChecking_ = false;
  // "Navigation completed" waits for a check, so that its error comes first.
  bool completionHeld_ = false;
};

// The durations every engine's view runs with: a 45 s watchdog, like a
// mainstream engine's. A test build takes a shorter one from
// VELORIN_TEST_WATCHDOG_SECONDS, since the end-to-end tests wait for it.
LoadTracker::Durations clientLoadDurations();

}  // namespace vd::webview
