#include "webview/load_tracker.h"

#include <cstdlib>
#include <utility>

#include "async/next_turn.h"
#include "webview/link_policy.h"

namespace vd::webview {

LoadTracker::LoadTracker(Timers& timers, async::RunLoop& loop, Port& port, const LoadErrors& errors,
                         Durations durations)
    : timers_(timers), loop_(loop), port_(port), errors_(errors), durations_(durations) {}

LoadTracker::~LoadTracker() {
  for (auto* id : {&watchdog_, &loadingIdle_, &cancelTimer_, &acceptTimer_}) cancelTimer(*id);
  // A navigate call still waiting completes, doing nothing more.
  async::completeOnNextTurn(loop_, std::exchange(acceptWaiters_, {}));
}

void LoadTracker::cancelTimer(Timers::Id& id) {
  if (id) timers_.cancel(std::exchange(id, 0));
}

async::Future<void> LoadTracker::expectLoad() {
  auto [accepted, completer] = async::makeCompleter<void>();
  acceptWaiters_.push_back(std::move(completer));
  // Loads that never start (a same-document jump the engine handles
  // without a load) must not keep the caller waiting.
  if (!acceptTimer_ && !stopped_) {
    acceptTimer_ = timers_.after(durations_.acceptance, [this] {
      acceptTimer_ = 0;
      acceptLoads();
    });
  }
  if (stopped_) acceptLoads();
  return std::move(accepted);
}

void LoadTracker::acceptLoads() {
  cancelTimer(acceptTimer_);
  // Called from the view's signal handlers, which go on using the view
  // after this: the navigate call resumes later, as it may release the view.
  async::completeOnNextTurn(loop_, std::exchange(acceptWaiters_, {}));
}

void LoadTracker::navigationDecided(std::string uri, bool serverRedirect) {
  // Counted as a newer navigation, a redirect made the watchdog's own stop
  // of that load look superseded, and the load ended with no error at all.
  if (serverRedirect) return;
  decidedUri_ = std::move(uri);
  ++navigations_;
}

void LoadTracker::redirectRefused() {
  // A refused redirect ends the load it belongs to; if that is the page's
  // own load in progress, the user is told rather than left on a blank page.
  if (provisional_) redirectRefused_ = true;
}

void LoadTracker::loadingChanged(bool loading) {
  if (stopped_) return;
  if (loading) {
    cancelTimer(loadingIdle_);
    completionHeld_ = false;
    port_.reportLoadingState(LoadingState::loading);
    return;
  }
  acceptLoads();
  if (loadingIdle_) return;
  // By the idle, load-failed and the FINISHED load event have arrived, so an
  // error is reported before "navigation completed".
  loadingIdle_ = timers_.idle([this] {
    loadingIdle_ = 0;
    // A refused redirect whose load ended without load-failed.
    if (std::exchange(redirectRefused_, false)) reportRefusedRedirect();
    if (checking_ || bodyChecking_) {
      completionHeld_ = true;
      return;
    }
    port_.reportLoadingState(LoadingState::navigationCompleted);
  });
}

void LoadTracker::started(std::string viewUri) {
  if (stopped_) return;
  // A cancellation still waiting for its verdict was this new load taking over.
  if (cancelTimer_) {
    cancelTimer(cancelTimer_);
    pendingCancel_.reset();
  }
  if (checking_) {
    checking_.reset();
    port_.abandonCertificateCheck();
  }
  if (std::exchange(bodyChecking_, false)) port_.abandonBodyCheck();
  loadFailed_ = false;
  completionHeld_ = false;
  provisional_ = true;
  redirectRefused_ = false;
  stopWatchingMainDocument();
  acceptLoads();
  // For a link the view's address is still the old page's here; the
  // policy decision just before named the new one.
  startedUri_ = decidedUri_.empty() ? std::move(viewUri) : std::exchange(decidedUri_, {});
  retry_.asked(startedUri_);
  loadNavigation_ = navigations_;
  tlsFlags_ = 0;
  authentication_ = CancelledAuthentication::none;
  redirected_ = false;
  startWatchdog();
}

void LoadTracker::redirected(std::string viewUri) {
  if (stopped_) return;
  redirected_ = true;
  startedUri_ = std::move(viewUri);
  startWatchdog();
}

void LoadTracker::committed(const std::string& uri, unsigned responseStatus) {
  if (stopped_) return;
  stopWatchdog();
  provisional_ = false;
  redirectRefused_ = false;
  if (uri == "about:blank" && !startedUri_.empty() && startedUri_ != "about:blank") {
    // The engine refuses some ports by committing about:blank in place of
    // the address, without load-failed.
    retry_.failed();
    LoadFailure failure;
    failure.blankCommittedInstead = true;
    report(failure);
  } else if (authentication_ == CancelledAuthentication::none && responseStatus == 407) {
    // A proxy-authentication challenge that reached the page without an
    // authenticate signal (the engine only raises one for a configured
    // proxy): there is no credential to give either way.
    retry_.failed();
    LoadFailure failure;
    failure.authentication = CancelledAuthentication::proxy;
    report(failure);
  } else if (authentication_ != CancelledAuthentication::none) {
    // The engine shows the 401/407 response body once authentication was
    // cancelled; for the workspace it is a failed load.
    LoadFailure failure;
    failure.authentication = std::exchange(authentication_, CancelledAuthentication::none);
    retry_.failed();
    report(failure);
  } else {
    retry_.shown();
    watchMainDocument();
  }
}

void LoadTracker::finished() {
  if (stopped_) return;
  stopWatchdog();
  stopWatchingMainDocument();
  provisional_ = false;
  // A load already reported as failed needs no second look.
  if (loadFailed_ || retry_.hasFailed()) return;
  if (std::exchange(bodyChecking_, false)) port_.abandonBodyCheck();
  bodyChecking_ = port_.startBodyCheck();
}

void LoadTracker::tlsErrors(std::uint32_t flags) { tlsFlags_ = flags; }

void LoadTracker::authenticationCancelled(CancelledAuthentication why) { authentication_ = why; }

void LoadTracker::failed(bool committedLoad, const char* uri, std::string_view domain, int code) {
  if (stopped_) return;
  const auto kind = errors_.kindOf(domain, code);
  const bool unexplained = kind == LoadErrors::Kind::cancelledUnexplained;
  const bool cancellation = unexplained || kind == LoadErrors::Kind::cancelled;
  // A newer navigation has been decided since this load started: it took
  // over, and the facts gathered so far belong to it.
  if (cancellation && navigations_ != loadNavigation_) return;
  stopWatchingMainDocument();
  provisional_ = false;
  if (std::exchange(redirectRefused_, false) && !committedLoad) {
    reportRefusedRedirect();
    return;
  }
  loadFailed_ = true;
  stopWatchdog();
  acceptLoads();
  // The engine names the address it refused to go on to; the page the user
  // asked for is what "Try again" asks for again, even where the engine
  // committed the redirecting page on its way.
  const bool refusedDestination = !cancellation && uri && !mayLoadInView(uri) && mayLoadInView(retry_.asked());
  // A load that became a download showed nothing and failed at nothing:
  // reloading means the page shown, not the file a second time.
  const bool becameDownload = kind == LoadErrors::Kind::handedElsewhere;
  if (refusedDestination || (!committedLoad && !becameDownload)) retry_.failed();
  LoadFailure failure;
  failure.refusedDestination = refusedDestination;
  failure.domain = domain;
  failure.code = code;
  failure.tlsFlags = std::exchange(tlsFlags_, 0U);
  failure.authentication = std::exchange(authentication_, CancelledAuthentication::none);
  failure.watchdogStopped = std::exchange(watchdogStopped_, false);
  failure.redirected = redirected_;

  if (cancellation && !failure.watchdogStopped && failure.authentication == CancelledAuthentication::none &&
      failure.tlsFlags == 0) {
    // A stop and a superseded load both end in the engine's own
    // cancellation. An unexplained one may stand for a server with a bad
    // certificate: before calling it a stop, look at the certificate
    // ourselves. Once committed, the certificate was accepted and there is
    // nothing to look at.
    if (unexplained && !committedLoad && uri && port_.startCertificateCheck(uri)) {
      checking_ = failure;
      checkingNavigation_ = navigations_;
      return;
    }
    // Either a stop (the page's window.stop()) or a newer navigation whose
    // policy decision reaches us just after this: give it a moment before
    // calling it a stop.
    awaitSupersede(failure, navigations_);
  } else {
    report(failure);
  }
}

void LoadTracker::reportRefusedRedirect() {
  loadFailed_ = true;
  stopWatchdog();
  acceptLoads();
  watchdogStopped_ = false;
  tlsFlags_ = 0;
  authentication_ = CancelledAuthentication::none;
  // "Try again" asks for the address the user wanted, never the one the
  // server sent the client to; it is for the server to stop doing that.
  retry_.failed();
  LoadFailure failure;
  failure.redirectRefused = true;
  report(failure);
}

void LoadTracker::awaitSupersede(LoadFailure failure, std::uint64_t navigation) {
  pendingCancel_ = failure;
  pendingCancelNavigation_ = navigation;
  cancelTimer(cancelTimer_);
  cancelTimer_ = timers_.after(durations_.supersedeGrace, [this] {
    cancelTimer_ = 0;
    auto pending = std::exchange(pendingCancel_, std::nullopt);
    if (!pending) return;
    pending->superseded = navigations_ != pendingCancelNavigation_;
    report(*pending);
  });
}

void LoadTracker::certificateChecked(CertificateCheck found) {
  if (stopped_ || !checking_) return;
  auto failure = *std::exchange(checking_, std::nullopt);
  failure.certificateCheck = found;
  finishCertificateCheck(failure, checkingNavigation_);
}

void LoadTracker::finishCertificateCheck(LoadFailure failure, std::uint64_t navigation) {
  const auto& found = *failure.certificateCheck;
  if (found.tlsFlags == 0 && found.domain.empty()) {
    // No certificate problem: the cancellation is what the engine said it is.
    awaitSupersede(failure, navigation);
  } else {
    failure.superseded = navigations_ != navigation;
    report(failure);
  }
  releaseHeldCompletion();
}

void LoadTracker::bodyChecked(bool shortBody) {
  if (stopped_ || !std::exchange(bodyChecking_, false)) return;
  // Reported as the engine reports a cut it does see itself.
  if (shortBody) report(errors_.cutShort());
  releaseHeldCompletion();
}

void LoadTracker::releaseHeldCompletion() {
  if (std::exchange(completionHeld_, false)) port_.reportLoadingState(LoadingState::navigationCompleted);
}

void LoadTracker::report(const LoadFailure& failure) {
  if (auto status = errors_.statusOf(failure)) port_.reportLoadError(*status);
}

// ---------------------------------------------------------------- watchdog

void LoadTracker::startWatchdog() {
  stopWatchdog();
  watchdogStopped_ = false;
  watchdog_ = timers_.after(durations_.watchdog, [this] {
    watchdog_ = 0;
    // A load that ended meanwhile has nothing to stop, and a later failure
    // must not be taken for this one.
    if (!port_.viewIsLoading()) return;
    watchdogStopped_ = true;
    // The engine itself never gives up on a server that accepts and says
    // nothing; stopping makes it report a cancellation that we read as a timeout.
    port_.stopLoading();
  });
}

void LoadTracker::stopWatchdog() { cancelTimer(watchdog_); }

// A server that sends the start of a page and then trickles the rest, a byte
// now and then, keeps the engine loading for as long as it likes, with an
// empty page and the bar. The document itself is what the user waits for;
// pictures and scripts of a page that has arrived are not.
void LoadTracker::watchMainDocument() {
  stopWatchingMainDocument();
  if (!port_.watchMainDocument()) return;
  watchingDocument_ = true;
  startWatchdog();
}

void LoadTracker::stopWatchingMainDocument() {
  if (std::exchange(watchingDocument_, false)) port_.stopWatchingMainDocument();
}

void LoadTracker::mainDocumentArrived() {
  stopWatchingMainDocument();
  stopWatchdog();
}

void LoadTracker::processGone() {
  stopWatchdog();
  stopWatchingMainDocument();
  acceptLoads();
}

void LoadTracker::stop() {
  if (stopped_) return;
  stopped_ = true;
  for (auto* id : {&watchdog_, &loadingIdle_, &cancelTimer_}) cancelTimer(*id);
  pendingCancel_.reset();
  if (checking_) {
    checking_.reset();
    port_.abandonCertificateCheck();
  }
  if (std::exchange(bodyChecking_, false)) port_.abandonBodyCheck();
  stopWatchingMainDocument();
  // A navigation still waiting to be accepted completes, doing nothing more.
  acceptLoads();
}

LoadTracker::Durations clientLoadDurations() {
  LoadTracker::Durations durations;
#if VELORIN_TEST_HOOKS
  if (const char* text = std::getenv("VELORIN_TEST_WATCHDOG_SECONDS")) {
    const long value = std::strtol(text, nullptr, 10);
    if (value > 0 && std::chrono::seconds(value) < durations.watchdog) durations.watchdog = std::chrono::seconds(value);
  }
#endif
  return durations;
}

}  // namespace vd::webview
