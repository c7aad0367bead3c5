#include "webview/webview2/webview2_controller.h"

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

}  // namespace

WebView2Controller::WebView2Controller(std::function<EngineSetup()> setup,
                                       std::unique_ptr<LoadTracker::Timers> timers)
    : setup_(std::move(setup)),
      timers_(std::move(timers)),
      loads_(*timers_, async::currentRunLoop(), *this, webView2LoadErrors(), clientLoadDurations()) {}

WebView2Controller::~WebView2Controller() {
  loads_.stop();
}

void* WebView2Controller::nativeView() const noexcept {
  return static_cast<HostedView*>(const_cast<WebView2Controller*>(this));
}

void WebView2Controller::setBounds(RECT bounds) {
  placement_.bounds = bounds;
  if (view_) view_->setBounds(bounds);
}

void WebView2Controller::setVisible(bool visible) {
  placement_.visible = visible;
  if (view_) view_->setVisible(visible);
}

void WebView2Controller::setRasterizationScale(double scale) {
  placement_.rasterizationScale = scale;
  if (view_) view_->setRasterizationScale(scale);
}

void WebView2Controller::parentWindowMoved() {
  if (view_) view_->parentWindowMoved();
}

async::Task<void> WebView2Controller::doInitialize() {
  auto self = shared_from_this();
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

EngineView& WebView2Controller::view() {
  // The contract lets only an initialised controller this far.
  if (!view_) throw async::PlatformError("NotInitialized", "The web view has not been initialised.");
  return *view_;
}

async::Task<void> WebView2Controller::doSetBackgroundColor(std::uint32_t argb) {
  auto self = shared_from_this();
  check(view().setBackgroundColor(argb), "BackgroundColorFailed", "The view's background colour could not be set");
  background_ = argb;
  co_await async::nextTurn(async::currentRunLoop());
}

async::Task<void> WebView2Controller::doSetPopupWindowPolicy(PopupWindowPolicy policy) {
  auto self = shared_from_this();
  view().setPopupWindowPolicy(policy);
  co_await async::nextTurn(async::currentRunLoop());
}

async::Task<void> WebView2Controller::doLoadUrl(std::string url) {
  auto self = shared_from_this();
  if (!view_ && !lostAddress_.empty()) {
    lostAddress_ = std::move(url);
    auto restarted = restartView();
    if (!co_await restarted) throw async::PlatformError("NavigationFailed", "The address could not be opened.");
    co_return;
  }
  check(view().navigate(toUtf16(url)), "NavigationFailed", "The address could not be opened");
  co_await async::nextTurn(async::currentRunLoop());
}

async::Task<void> WebView2Controller::doReload() {
  auto self = shared_from_this();
  if (!view_ && !lostAddress_.empty()) {
    // The browser process died and no new one could be started then.
    auto restarted = restartView();
    if (!co_await restarted) throw async::PlatformError("ReloadFailed", "The page could not be reloaded.");
    co_return;
  }
  check(view().reload(), "ReloadFailed", "The page could not be reloaded");
  co_await async::nextTurn(async::currentRunLoop());
}

async::Task<void> WebView2Controller::doGoBack() {
  auto self = shared_from_this();
  check(view().goBack(), "GoBackFailed", "The view could not go back");
  co_await async::nextTurn(async::currentRunLoop());
}

// ---- Find in page.

async::Task<void> WebView2Controller::doFind(std::string text) {
  auto self = shared_from_this();
  check(view().find(toUtf16(text)), "FindFailed", "The page could not be searched");
  co_await async::nextTurn(async::currentRunLoop());
}

async::Task<void> WebView2Controller::doFindNext(FindDirection direction) {
  auto self = shared_from_this();
  check(view().findNext(direction == FindDirection::forward), "FindFailed", "The page could not be searched");
  co_await async::nextTurn(async::currentRunLoop());
}

async::Task<void> WebView2Controller::doStopFinding() {
  auto self = shared_from_this();
  check(view().stopFinding(), "FindFailed", "The search could not be ended");
  co_await async::nextTurn(async::currentRunLoop());
}

// ---- The keyboard.

async::Task<void> WebView2Controller::doFocusPage(PageFocus where) {
  auto self = shared_from_this();
  // A view lost with its browser process has no page to take it.
  if (view_) check(view_->focus(where), "FocusFailed", "The page could not take the keyboard");
  co_await async::nextTurn(async::currentRunLoop());
}

bool WebView2Controller::pageKeyPressed(const PageKey& key) { return offerPageKey(key); }

void WebView2Controller::pageFocusLeft(FocusDirection direction) { emitPageFocusLeft(direction); }

void WebView2Controller::findChanged(int activeMatchIndex, int matchCount) {
  // -1: the engine has no active match yet (or none at all).
  if (matchCount < 0) return;
  emitFindResult(FindResult{matchCount == 0 ? 0 : (activeMatchIndex < 1 ? 0 : activeMatchIndex), matchCount});
}

async::Task<void> WebView2Controller::doRelease() {
  auto self = shared_from_this();
  loads_.stop();
  // Before the view goes: its downloads end with it.
  downloads_.reset();
  if (view_) {
    view_->close();
    view_.reset();
  }
  co_await async::nextTurn(async::currentRunLoop());
}

void WebView2Controller::historyChanged(bool canGoBack, bool canGoForward) {
  emitHistoryChanged(canGoBack, canGoForward);
}

async::Task<PermissionDecision> WebView2Controller::permissionRequested(EnginePermissionRequest request) {
  auto self = shared_from_this();
  auto checked = permissionRequestFromEngine(std::move(request));
  if (!checked) co_return PermissionDecision::none;
  // Named, not a temporary inside the co_await: GCC 12 destroys such temporaries twice.
  auto pending = handlePermissionRequest(std::move(*checked));
  co_return co_await pending;
}

void WebView2Controller::processLost(ProcessLoss loss) {
  if (!view_ || isReleased()) return;
  // The load in flight, if any, died with the process: nothing more of it
  // is waited for, and the bar it kept goes.
  const bool wasLoading = std::exchange(loading_, false);
  loads_.processGone();
  if (wasLoading) loads_.loadingChanged(false);
  const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  if (crashes_.onProcessGone(now.count()) == CrashRecovery::Action::showCard) {
    emitLoadError(kWebProcessGoneStatus);
    return;
  }
  if (loss == ProcessLoss::browser) {
    async::detach(replaceView());
    return;
  }
  const HRESULT reloaded = view_->reloadAfterLoss();
  if (reloaded != S_OK) emitLoadError(kWebProcessGoneStatus);
}

async::Task<void> WebView2Controller::replaceView() {
  auto self = shared_from_this();
  if (creating_ || !view_) co_return;
  lostAddress_ = view_->addressToRestore();
  popups_ = view_->popupWindowPolicy();
  // Its controller went with the browser process; what is left of it is released.
  view_->close();
  view_.reset();
  auto restarted = restartView();
  if (!co_await restarted && !isReleased()) emitLoadError(kWebProcessGoneStatus);
}

async::Task<bool> WebView2Controller::restartView() {
  try {
    co_await doInitialize();
  } catch (...) {
    // No new engine: the user gets the card, and "Try again" asks again.
    co_return false;
  }
  if (!view_) co_return false;
  if (isReleased()) {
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
