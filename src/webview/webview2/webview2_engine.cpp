#include "webview/webview2/webview2_engine.h"

#include <chrono>
#include <utility>

#include "async/next_turn.h"
#include "async/platform_error.h"
#include "webview/webview2/engine_values.h"
#include "webview/webview2/load_errors.h"
#include "webview/webview2/loader_library.h"

namespace vd::webview::webview2 {

namespace {

// Fails an operation the engine refused; the HRESULT is for the log of
// whoever reads the error, the card shows only the message.
void check(HRESULT result, const char* code, const char* what) {
  if (FAILED(result)) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(result));
    throw async::PlatformError(code, std::string(what) + " (error " + text + ").");
  }
}

// Fails with the engine's refusal, else completes on the next turn, as the
// engine itself answers: never inside the caller's own turn.
async::Task<void> settled(HRESULT result, const char* code, const char* what) {
  check(result, code, what);
  co_await async::nextTurn(async::currentRunLoop());
}

}  // namespace

WebView2Engine::WebView2Engine(std::function<EngineSetup()> setup, std::unique_ptr<LoadTracker::Timers> timers)
    : setup_(std::move(setup)),
      timers_(std::move(timers)),
      loads_(*timers_, async::currentRunLoop(), *this, webView2LoadErrors(), clientLoadDurations()) {}

WebView2Engine::~WebView2Engine() { loads_.stop(); }

void* WebView2Engine::nativeView() const noexcept {
  return static_cast<HostedView*>(const_cast<WebView2Engine*>(this));
}

void WebView2Engine::setBounds(RECT bounds) {
  placement_.bounds = bounds;
  if (view_) view_->setBounds(bounds);
}

void WebView2Engine::setVisible(bool visible) {
  placement_.visible = visible;
  if (view_) view_->setVisible(visible);
}

void WebView2Engine::setRasterizationScale(double scale) {
  placement_.rasterizationScale = scale;
  if (view_) view_->setRasterizationScale(scale);
}

void WebView2Engine::parentWindowMoved() {
  if (view_) view_->parentWindowMoved();
}

async::Task<void> WebView2Engine::initialize() {
  // Held where we go on after a wait: nothing else need be keeping us then.
  auto self = std::static_pointer_cast<WebView2Engine>(shared_from_this());
  if (view_) co_return;
  if (creating_) {
    auto [future, completer] = async::makeCompleter<void>();
    creationWaiters_.push_back(std::move(completer));
    co_await future;
    co_return;
  }
  creating_ = true;
  std::exception_ptr failure;
  try {
    view_ = co_await EngineView::create(setup_(), *this, placement_);
  } catch (...) {
    failure = std::current_exception();
  }
  creating_ = false;
  for (auto& waiter : std::exchange(creationWaiters_, {})) {
    if (failure) {
      waiter.fail(failure);
    } else {
      waiter.complete();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

EngineView& WebView2Engine::view() {
  // The controller lets only an initialised view this far; a view lost
  // with its browser process may not have come back.
  if (!view_) throw async::PlatformError("NotInitialized", "The web view has not been initialised.");
  return *view_;
}

async::Task<void> WebView2Engine::setBackgroundColor(std::uint32_t argb) {
  check(view().setBackgroundColor(argb), "BackgroundColorFailed", "The view's background colour could not be set");
  background_ = argb;
  co_await async::nextTurn(async::currentRunLoop());
}

async::Task<void> WebView2Engine::setPopupWindowPolicy(PopupWindowPolicy policy) {
  view().setPopupWindowPolicy(policy);
  co_await async::nextTurn(async::currentRunLoop());
}

async::Task<void> WebView2Engine::loadUrl(std::string url) {
  auto self = std::static_pointer_cast<WebView2Engine>(shared_from_this());
  if (!view_ && !lostAddress_.empty()) {
    lostAddress_ = std::move(url);
    auto restarted = restartView();
    if (!co_await restarted) throw async::PlatformError("NavigationFailed", "The address could not be opened.");
    co_return;
  }
  co_await settled(view().navigate(toUtf16(url)), "NavigationFailed", "The address could not be opened");
}

async::Task<void> WebView2Engine::reload() {
  auto self = std::static_pointer_cast<WebView2Engine>(shared_from_this());
  if (!view_ && !lostAddress_.empty()) {
    // The browser process died and no new one could be started then.
    auto restarted = restartView();
    if (!co_await restarted) throw async::PlatformError("ReloadFailed", "The page could not be reloaded.");
    co_return;
  }
  co_await settled(view().reload(), "ReloadFailed", "The page could not be reloaded");
}

async::Task<void> WebView2Engine::goBack() {
  co_await settled(view().goBack(), "GoBackFailed", "The view could not go back");
}

async::Task<void> WebView2Engine::find(std::string text) {
  co_await settled(view().find(toUtf16(text)), "FindFailed", "The page could not be searched");
}

async::Task<void> WebView2Engine::findNext(FindDirection direction) {
  co_await settled(view().findNext(direction == FindDirection::forward), "FindFailed", "The page could not be searched");
}

async::Task<void> WebView2Engine::stopFinding() {
  co_await settled(view().stopFinding(), "FindFailed", "The search could not be ended");
}

async::Task<void> WebView2Engine::focusPage(PageFocus where) {
  // A view lost with its browser process has no page to take it.
  co_await settled(view_ ? view_->focus(where) : S_OK, "FocusFailed", "The page could not take the keyboard");
}

async::Task<void> WebView2Engine::release() {
  released_ = true;
  loads_.stop();
  // Before the view goes: its downloads end with it.
  downloads_.reset();
  if (view_) {
    view_->close();
    view_.reset();
  }
  co_await async::nextTurn(async::currentRunLoop());
}

void WebView2Engine::processLost(ProcessLoss loss) {
  if (!view_ || released_) return;
  // The load in flight, if any, died with the process: nothing more of it
  // is waited for, and the bar it kept goes.
  const bool wasLoading = std::exchange(loading_, false);
  loads_.processGone();
  if (wasLoading) loads_.loadingChanged(false);
  const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  if (crashes_.onProcessGone(now.count()) == CrashRecovery::Action::showCard) {
    reportLoadError(kWebProcessGoneStatus);
    return;
  }
  if (loss == ProcessLoss::browser) {
    async::detach(replaceView());
    return;
  }
  const HRESULT reloaded = view_->reloadAfterLoss();
  if (reloaded != S_OK) reportLoadError(kWebProcessGoneStatus);
}

async::Task<void> WebView2Engine::replaceView() {
  auto self = std::static_pointer_cast<WebView2Engine>(shared_from_this());
  if (creating_ || !view_) co_return;
  lostAddress_ = view_->addressToRestore();
  popups_ = view_->popupWindowPolicy();
  // Its controller went with the browser process; what is left of it is released.
  view_->close();
  view_.reset();
  auto restarted = restartView();
  if (!co_await restarted && !released_) reportLoadError(kWebProcessGoneStatus);
}

async::Task<bool> WebView2Engine::restartView() {
  try {
    co_await initialize();
  } catch (...) {
    // No new engine: the user gets the card, and "Try again" asks again.
    co_return false;
  }
  if (!view_) co_return false;
  if (released_) {
    // Released while the new view was being made: it goes at once.
    view_->close();
    view_.reset();
    co_return false;
  }
  if (background_) view_->setBackgroundColor(*background_);
  view_->setPopupWindowPolicy(popups_);
  co_return !lostAddress_.empty() && SUCCEEDED(view_->navigate(toUtf16(lostAddress_)));
}

}  // namespace vd::webview::webview2
