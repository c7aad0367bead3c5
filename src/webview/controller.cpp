#include "webview/controller.h"

#include <cassert>
#include <exception>
#include <stdexcept>
#include <thread>
#include <utility>

#include "webview/link_policy.h"

namespace vd::webview {

namespace {

constexpr std::string_view kLoadingStateKind = "loadingState";
constexpr std::string_view kHistoryChangedKind = "historyChanged";
constexpr std::string_view kLoadErrorKind = "loadError";

WebViewPlatform* gPlatform = nullptr;

// The base, not each backend, refuses calls that need a native view before
// one exists, so every backend fails them alike.
void requireInitialized(bool initialized) {
  if (!initialized) throw async::PlatformError("NotInitialized", "The web view has not been initialised.");
}

using CancelNotice = void (*)(WebViewController&, std::string_view);

// The backend hears of a cancellation only while the controller lives and is
// not released; the stream itself stops delivering at once either way. A plain
// function, not a lambda coroutine, so that nothing it uses lives in a closure
// that is gone before it resumes.
async::Task<void> cancelObserved(std::shared_ptr<async::Subscription> inner, std::weak_ptr<WebViewController> owner,
                              std::string_view kind, CancelNotice notice) {
  auto cancelled = inner->cancel();
  if (auto controller = owner.lock(); controller && !controller->isReleased()) notice(*controller, kind);
  co_await cancelled;
}

async::Subscription observed(async::Subscription inner, std::weak_ptr<WebViewController> owner, std::string_view kind,
                          CancelNotice notice) {
  auto shared = std::make_shared<async::Subscription>(std::move(inner));
  return async::Subscription(
      [shared, owner = std::move(owner), kind, notice] { return cancelObserved(shared, owner, kind, notice); });
}

}  // namespace

WebViewController::~WebViewController() = default;

async::Task<void> WebViewController::initialize() {
  requireUiThread();
  auto self = shared_from_this();
  if (released_) co_return;
  ++initializing_;
  std::exception_ptr failure;
  try {
    co_await doInitialize();
  } catch (...) {
    failure = std::current_exception();
  }
  --initializing_;
  if (!failure) initialized_ = true;
  if (initializing_ == 0) {
    // A waiting release resumes here and may run to its end before we return.
    auto waiters = std::exchange(initWaiters_, {});
    for (auto& waiter : waiters) waiter.complete();
  }
  if (failure) std::rethrow_exception(failure);
}

async::Task<void> WebViewController::setBackgroundColor(std::uint32_t argb) {
  requireUiThread();
  auto self = shared_from_this();
  if (released_) co_return;
  requireInitialized(initialized_);
  co_await doSetBackgroundColor(argb);
}

async::Task<void> WebViewController::setPopupWindowPolicy(PopupWindowPolicy policy) {
  requireUiThread();
  auto self = shared_from_this();
  if (released_) co_return;
  requireInitialized(initialized_);
  co_await doSetPopupWindowPolicy(policy);
}

async::Task<void> WebViewController::loadUrl(std::string url) {
  requireUiThread();
  auto self = shared_from_this();
  if (released_) co_return;
  requireInitialized(initialized_);
  // Checked here so that no backend's navigate can be handed a script, a
  // local file or a document made of the address itself.
  if (!mayLoadInView(url)) {
    throw async::PlatformError("NavigationFailed", "The web view opens https: addresses only.");
  }
  co_await doLoadUrl(std::move(url));
}

async::Task<void> WebViewController::reload() {
  requireUiThread();
  auto self = shared_from_this();
  if (released_) co_return;
  requireInitialized(initialized_);
  co_await doReload();
}

async::Task<void> WebViewController::goBack() {
  requireUiThread();
  auto self = shared_from_this();
  if (released_) co_return;
  requireInitialized(initialized_);
  co_await doGoBack();
}

async::Task<void> WebViewController::release() {
  requireUiThread();
  auto self = shared_from_this();
  if (released_) co_return;
  // Marked at once so that nothing started while we wait for an initialise
  // in progress reaches the backend or the workspace.
  released_ = true;
  while (initializing_ > 0) {
    auto [future, completer] = async::makeCompleter<void>();
    initWaiters_.push_back(std::move(completer));
    co_await future;
  }
  co_await doRelease();
}

async::Subscription WebViewController::subscribeLoadingState(std::function<void(LoadingState)> handler) {
  requireUiThread();
  auto inner = loadingState_.subscribe(std::move(handler));
  if (!released_) onSubscribed(kLoadingStateKind);
  return observed(std::move(inner), weak_from_this(), kLoadingStateKind,
                  [](WebViewController& c, std::string_view kind) { c.onSubscriptionCancelled(kind); });
}

async::Subscription WebViewController::subscribeHistoryChanged(std::function<void(HistoryChanged)> handler) {
  requireUiThread();
  auto inner = historyChanged_.subscribe(std::move(handler));
  if (!released_) onSubscribed(kHistoryChangedKind);
  return observed(std::move(inner), weak_from_this(), kHistoryChangedKind,
                  [](WebViewController& c, std::string_view kind) { c.onSubscriptionCancelled(kind); });
}

async::Subscription WebViewController::subscribeLoadError(std::function<void(WebErrorStatus)> handler) {
  requireUiThread();
  auto inner = loadError_.subscribe(std::move(handler));
  if (!released_) onSubscribed(kLoadErrorKind);
  return observed(std::move(inner), weak_from_this(), kLoadErrorKind,
                  [](WebViewController& c, std::string_view kind) { c.onSubscriptionCancelled(kind); });
}

async::Subscription WebViewController::subscribeDownloads(std::function<void(Download)> handler) {
  requireUiThread();
  return downloads_.subscribe(std::move(handler));
}

async::Task<void> WebViewController::openDownload(std::uint64_t id, DownloadTarget target) {
  requireUiThread();
  auto self = shared_from_this();
  if (released_) co_return;
  requireInitialized(initialized_);
  co_await doOpenDownload(id, target);
}

async::Task<void> WebViewController::doOpenDownload(std::uint64_t, DownloadTarget) { co_return; }

// ---- Find in page and the link under the pointer.

async::Task<void> WebViewController::find(std::string text) {
  requireUiThread();
  auto self = shared_from_this();
  if (released_) co_return;
  requireInitialized(initialized_);
  if (text.empty()) {
    co_await doStopFinding();
  } else {
    co_await doFind(std::move(text));
  }
}

async::Task<void> WebViewController::findNext(FindDirection direction) {
  requireUiThread();
  auto self = shared_from_this();
  if (released_) co_return;
  requireInitialized(initialized_);
  co_await doFindNext(direction);
}

async::Task<void> WebViewController::stopFinding() {
  requireUiThread();
  auto self = shared_from_this();
  if (released_) co_return;
  requireInitialized(initialized_);
  co_await doStopFinding();
}

async::Subscription WebViewController::subscribeFindResult(std::function<void(FindResult)> handler) {
  requireUiThread();
  return findResults_.subscribe(std::move(handler));
}

async::Subscription WebViewController::subscribeHoveredLink(std::function<void(std::string)> handler) {
  requireUiThread();
  return hoveredLinks_.subscribe(std::move(handler));
}

// ---- The keyboard between the page and the window's own controls.

async::Task<void> WebViewController::focusPage(PageFocus where) {
  requireUiThread();
  auto self = shared_from_this();
  // The window may hand over the keyboard at any moment, also while the
  // view is still being made: there is no page to take it yet.
  if (released_ || !initialized_) co_return;
  co_await doFocusPage(where);
}

async::Subscription WebViewController::subscribePageFocusLeft(std::function<void(FocusDirection)> handler) {
  requireUiThread();
  return pageFocusLeft_.subscribe(std::move(handler));
}

async::Task<void> WebViewController::doFocusPage(PageFocus) { co_return; }

void WebViewController::emitPageFocusLeft(FocusDirection direction) {
  requireUiThread();
  if (released_) return;
  auto keepAlive = weak_from_this().lock();
  pageFocusLeft_.emit(direction);
}

async::Task<void> WebViewController::doFind(std::string) { co_return; }
async::Task<void> WebViewController::doFindNext(FindDirection) { co_return; }
async::Task<void> WebViewController::doStopFinding() { co_return; }

void WebViewController::emitFindResult(FindResult result) {
  requireUiThread();
  if (released_) return;
  auto keepAlive = weak_from_this().lock();
  findResults_.emit(result);
}

void WebViewController::emitHoveredLink(std::string address) {
  requireUiThread();
  if (released_) return;
  auto keepAlive = weak_from_this().lock();
  hoveredLinks_.emit(address);
}

void WebViewController::requireUiThread() const noexcept {
  // Engines call back on the thread that made the view, and the task runtime
  // resumes only there; a call from another thread would race both.
  assert(std::this_thread::get_id() == uiThread_ && "web view controllers are used on the UI thread only");
}

void WebViewController::setPermissionHandler(PermissionHandler handler) { permissionHandler_ = std::move(handler); }

void WebViewController::setDownloadApprovalHandler(DownloadApprovalHandler handler) {
  downloadApprovalHandler_ = std::move(handler);
}

void WebViewController::setPageKeyHandler(PageKeyHandler handler) { pageKeyHandler_ = std::move(handler); }

bool WebViewController::offerPageKey(const PageKey& key) {
  requireUiThread();
  if (released_ || !pageKeyHandler_) return false;
  // The handler may replace itself, or release the view, while it runs.
  auto keepAlive = weak_from_this().lock();
  auto handler = pageKeyHandler_;
  return handler(key);
}

void WebViewController::emitLoadingState(LoadingState state) {
  requireUiThread();
  if (released_) return;
  auto keepAlive = weak_from_this().lock();
  loadingState_.emit(state);
}

void WebViewController::emitHistoryChanged(bool canGoBack, bool canGoForward) {
  requireUiThread();
  if (released_) return;
  auto keepAlive = weak_from_this().lock();
  historyChanged_.emit(HistoryChanged{canGoBack, canGoForward});
}

void WebViewController::emitLoadError(WebErrorStatus status) {
  requireUiThread();
  if (released_) return;
  auto keepAlive = weak_from_this().lock();
  loadError_.emit(status);
}

void WebViewController::emitDownload(Download download) {
  requireUiThread();
  if (released_) return;
  auto keepAlive = weak_from_this().lock();
  downloads_.emit(download);
}

async::Task<PermissionDecision> WebViewController::handlePermissionRequest(PermissionRequest request) {
  requireUiThread();
  auto self = shared_from_this();
  if (released_ || !permissionHandler_) co_return PermissionDecision::none;
  // A copy: the handler may be replaced while this request waits for its answer.
  auto handler = permissionHandler_;
  auto decision = PermissionDecision::none;
  try {
    decision = co_await handler(std::move(request.address), request.kind, request.userInitiated);
  } catch (...) {
    // A handler that fails has made no decision; the engine keeps its default.
    decision = PermissionDecision::none;
  }
  co_return decision;
}

async::Task<bool> WebViewController::approveDownload(DownloadApproval request) {
  auto self = shared_from_this();
  if (released_ || !downloadApprovalHandler_) co_return false;
  // A copy: the handler may be replaced while the user decides.
  auto handler = downloadApprovalHandler_;
  bool save = false;
  try {
    save = co_await handler(std::move(request));
  } catch (...) {
    // A prompt that fails has not been agreed to.
    save = false;
  }
  co_return save && !released_;
}

WebViewPlatform& webViewPlatform() {
  if (!gPlatform) throw std::logic_error("setWebViewPlatform() must be called before the web view is used");
  return *gPlatform;
}

void setWebViewPlatform(WebViewPlatform* platform) { gPlatform = platform; }

}  // namespace vd::webview
