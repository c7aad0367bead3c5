#include "webview/controller.h"

#include <algorithm>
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

// The controller, not each engine, refuses calls that need a native view
// before one exists, so every engine fails them alike.
void requireInitialized(bool initialized) {
  if (!initialized) throw async::PlatformError("NotInitialized", "The web view has not been initialised.");
}

}  // namespace

std::shared_ptr<WebViewController> WebViewController::create(std::shared_ptr<Engine> engine) {
  auto controller = std::make_shared<WebViewController>(Passkey{}, nullptr, nullptr);
  controller->adopt(std::move(engine));
  return controller;
}

std::shared_ptr<WebViewController> WebViewController::create(EngineSource source) {
  return std::make_shared<WebViewController>(Passkey{}, nullptr, std::move(source));
}

WebViewController::WebViewController(Passkey, std::shared_ptr<Engine> engine, EngineSource source)
    : engine_(std::move(engine)), source_(std::move(source)) {}

WebViewController::~WebViewController() = default;

void WebViewController::adopt(std::shared_ptr<Engine> engine) {
  engine_ = std::move(engine);
  if (!engine_) return;
  // An alias of our own ownership: the engine's reports find nothing once
  // the controller is gone, even where the engine outlives it.
  engine_->sink_ = std::shared_ptr<EngineSink>(shared_from_this(), static_cast<EngineSink*>(this));
  if (released_) return;
  for (auto kind : liveSubscriptions_) engine_->subscribed(kind);
}

async::Task<void> WebViewController::obtainEngine() {
  auto self = shared_from_this();
  if (engine_) co_return;
  if (obtaining_) {
    auto [future, completer] = async::makeCompleter<void>();
    engineWaiters_.push_back(std::move(completer));
    co_await future;
    if (!engine_) throw async::PlatformError("EngineMissing", "The web engine could not be loaded.");
    co_return;
  }
  if (!source_) throw async::PlatformError("EngineMissing", "The web view has no engine.");
  obtaining_ = true;
  std::exception_ptr failure;
  try {
    // Taken also when released meanwhile: release() then lets it go.
    adopt(co_await source_());
  } catch (...) {
    failure = std::current_exception();
  }
  obtaining_ = false;
  auto waiters = std::exchange(engineWaiters_, {});
  for (auto& waiter : waiters) {
    if (failure) {
      waiter.fail(failure);
    } else {
      waiter.complete();
    }
  }
  if (failure) std::rethrow_exception(failure);
  if (!engine_) throw async::PlatformError("EngineMissing", "The web engine could not be loaded.");
}

async::Task<void> WebViewController::initialize() {
  requireUiThread();
  auto self = shared_from_this();
  if (released_) co_return;
  ++initializing_;
  std::exception_ptr failure;
  try {
    co_await obtainEngine();
    // Released while the engine loaded: it never makes a view.
    if (!released_) co_await engine_->initialize();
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
  co_await engine_->setBackgroundColor(argb);
}

async::Task<void> WebViewController::setPopupWindowPolicy(PopupWindowPolicy policy) {
  requireUiThread();
  auto self = shared_from_this();
  if (released_) co_return;
  requireInitialized(initialized_);
  co_await engine_->setPopupWindowPolicy(policy);
}

async::Task<void> WebViewController::loadUrl(std::string url) {
  requireUiThread();
  auto self = shared_from_this();
  if (released_) co_return;
  requireInitialized(initialized_);
  // Checked here so that no engine's navigate can be handed a script, a
  // local file or a document made of the address itself.
  if (!mayLoadInView(url)) {
    throw async::PlatformError("NavigationFailed", "The web view opens https: addresses only.");
  }
  co_await engine_->loadUrl(std::move(url));
}

async::Task<void> WebViewController::reload() {
  requireUiThread();
  auto self = shared_from_this();
  if (released_) co_return;
  requireInitialized(initialized_);
  co_await engine_->reload();
}

async::Task<void> WebViewController::goBack() {
  requireUiThread();
  auto self = shared_from_this();
  if (released_) co_return;
  requireInitialized(initialized_);
  co_await engine_->goBack();
}

async::Task<void> WebViewController::release() {
  requireUiThread();
  auto self = shared_from_this();
  if (released_) co_return;
  // Marked at once so that nothing started while we wait for an initialise
  // in progress reaches the engine or the workspace.
  released_ = true;
  while (initializing_ > 0) {
    auto [future, completer] = async::makeCompleter<void>();
    initWaiters_.push_back(std::move(completer));
    co_await future;
  }
  if (engine_) co_await engine_->release();
}

// ---- Subscriptions.

async::Task<void> WebViewController::cancelObserved(std::shared_ptr<async::Subscription> inner,
                                                    std::weak_ptr<WebViewController> owner, std::string_view kind) {
  // The engine hears of a cancellation only while the controller lives and
  // is not released; the stream itself stops delivering at once either way.
  auto cancelled = inner->cancel();
  if (auto controller = owner.lock()) {
    auto& live = controller->liveSubscriptions_;
    if (auto it = std::find(live.begin(), live.end(), kind); it != live.end()) live.erase(it);
    if (!controller->released_ && controller->engine_) controller->engine_->unsubscribed(kind);
  }
  co_await cancelled;
}

async::Subscription WebViewController::observed(async::Subscription inner, std::string_view kind) {
  liveSubscriptions_.push_back(kind);
  if (!released_ && engine_) engine_->subscribed(kind);
  auto shared = std::make_shared<async::Subscription>(std::move(inner));
  // A plain function, not a lambda coroutine, so that nothing it uses lives
  // in a closure that is gone before it resumes.
  return async::Subscription([shared, owner = weak_from_this(), kind] { return cancelObserved(shared, owner, kind); });
}

async::Subscription WebViewController::subscribeLoadingState(std::function<void(LoadingState)> handler) {
  requireUiThread();
  return observed(loadingState_.subscribe(std::move(handler)), kLoadingStateKind);
}

async::Subscription WebViewController::subscribeHistoryChanged(std::function<void(HistoryChanged)> handler) {
  requireUiThread();
  return observed(historyChanged_.subscribe(std::move(handler)), kHistoryChangedKind);
}

async::Subscription WebViewController::subscribeLoadError(std::function<void(WebErrorStatus)> handler) {
  requireUiThread();
  return observed(loadError_.subscribe(std::move(handler)), kLoadErrorKind);
}

async::Subscription WebViewController::subscribeDownloads(std::function<void(Download)> handler) {
  requireUiThread();
  return downloads_.subscribe(std::move(handler));
}

async::Subscription WebViewController::subscribeFindResult(std::function<void(FindResult)> handler) {
  requireUiThread();
  return findResults_.subscribe(std::move(handler));
}

async::Subscription WebViewController::subscribeHoveredLink(std::function<void(std::string)> handler) {
  requireUiThread();
  return hoveredLinks_.subscribe(std::move(handler));
}

async::Subscription WebViewController::subscribePageFocusLeft(std::function<void(FocusDirection)> handler) {
  requireUiThread();
  return pageFocusLeft_.subscribe(std::move(handler));
}

// ---- Downloads, find in page and the keyboard.

async::Task<void> WebViewController::openDownload(std::uint64_t id, DownloadTarget target) {
  requireUiThread();
  auto self = shared_from_this();
  if (released_) co_return;
  requireInitialized(initialized_);
  co_await engine_->openDownload(id, target);
}

async::Task<void> WebViewController::find(std::string text) {
  requireUiThread();
  auto self = shared_from_this();
  if (released_) co_return;
  requireInitialized(initialized_);
  if (text.empty()) {
    co_await engine_->stopFinding();
  } else {
    co_await engine_->find(std::move(text));
  }
}

async::Task<void> WebViewController::findNext(FindDirection direction) {
  requireUiThread();
  auto self = shared_from_this();
  if (released_) co_return;
  requireInitialized(initialized_);
  co_await engine_->findNext(direction);
}

async::Task<void> WebViewController::stopFinding() {
  requireUiThread();
  auto self = shared_from_this();
  if (released_) co_return;
  requireInitialized(initialized_);
  co_await engine_->stopFinding();
}

async::Task<void> WebViewController::focusPage(PageFocus where) {
  requireUiThread();
  auto self = shared_from_this();
  // The window may hand over the keyboard at any moment, also while the
  // view is still being made: there is no page to take it yet.
  if (released_ || !initialized_) co_return;
  co_await engine_->focusPage(where);
}

void WebViewController::setPermissionHandler(PermissionHandler handler) { permissionHandler_ = std::move(handler); }

void WebViewController::setDownloadApprovalHandler(DownloadApprovalHandler handler) {
  downloadApprovalHandler_ = std::move(handler);
}

void WebViewController::setPageKeyHandler(PageKeyHandler handler) { pageKeyHandler_ = std::move(handler); }

void WebViewController::requireUiThread() const noexcept {
  // Engines call back on the thread that made the view, and the task runtime
  // resumes only there; a call from another thread would race both.
  assert(std::this_thread::get_id() == uiThread_ && "web view controllers are used on the UI thread only");
}

// ---- What the engine reports. The handlers may release the view, or drop
// the last reference to it, while they run.

void WebViewController::loadingState(LoadingState state) {
  requireUiThread();
  if (released_) return;
  auto keepAlive = weak_from_this().lock();
  loadingState_.emit(state);
}

void WebViewController::historyChanged(HistoryChanged history) {
  requireUiThread();
  if (released_) return;
  auto keepAlive = weak_from_this().lock();
  historyChanged_.emit(history);
}

void WebViewController::loadError(WebErrorStatus status) {
  requireUiThread();
  if (released_) return;
  auto keepAlive = weak_from_this().lock();
  loadError_.emit(status);
}

void WebViewController::download(Download download) {
  requireUiThread();
  if (released_) return;
  auto keepAlive = weak_from_this().lock();
  downloads_.emit(download);
}

void WebViewController::findResult(FindResult result) {
  requireUiThread();
  if (released_) return;
  auto keepAlive = weak_from_this().lock();
  findResults_.emit(result);
}

void WebViewController::hoveredLink(std::string address) {
  requireUiThread();
  if (released_) return;
  auto keepAlive = weak_from_this().lock();
  hoveredLinks_.emit(address);
}

void WebViewController::pageFocusLeft(FocusDirection direction) {
  requireUiThread();
  if (released_) return;
  auto keepAlive = weak_from_this().lock();
  pageFocusLeft_.emit(direction);
}

bool WebViewController::pageKey(const PageKey& key) {
  requireUiThread();
  // Without a handler, and after release, the page gets the key.
  if (released_ || !pageKeyHandler_) return false;
  auto keepAlive = weak_from_this().lock();
  // A copy: the handler may replace itself while it runs.
  auto handler = pageKeyHandler_;
  return handler(key);
}

async::Task<PermissionDecision> WebViewController::permissionRequested(PermissionRequest request) {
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

async::Task<bool> WebViewController::downloadApproval(DownloadApproval request) {
  requireUiThread();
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
