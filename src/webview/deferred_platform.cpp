#include "webview/deferred_platform.h"

#include <utility>

#include "async/platform_error.h"

namespace vd::webview {

namespace {

using Engine = DeferredWebViewPlatform::Engine;

// Returns at once when the engine is already open, otherwise parks a completer that open()
// completes. The engine is taken by value so the coroutine frame keeps the record alive while
// suspended. Returning says only that loading was tried: callers must still check `platform` for
// null.
async::Task<void> whenOpen(std::shared_ptr<Engine> engine) {
  if (engine->opened) co_return;
  auto [future, completer] = async::makeCompleter<void>();
  engine->waiting.push_back(std::move(completer));
  co_await future;
}

// Stands in for a real controller until initialise, then forwards to it. The
// base class keeps the contract's rules on this side too, so the workspace
// sees the same behaviour whichever side a rule fires on.
class DeferredController final : public WebViewController {
 public:
  DeferredController(std::shared_ptr<Engine> engine, std::string missingMessage)
      : engine_(std::move(engine)), missingMessage_(std::move(missingMessage)) {}

  void* nativeView() const noexcept override { return inner_ ? inner_->nativeView() : nullptr; }

 protected:
  // Holds `self` because the wait for open() can be long and the members are used after it. A
  // failure of the inner initialise reaches the caller through the co_await.
  async::Task<void> doInitialize() override {
    auto self = shared_from_this();
    co_await whenOpen(engine_);
    if (!engine_->platform) throw async::PlatformError("EngineMissing", missingMessage_);
    // A repeated or overlapping initialise reuses the first inner controller, so events are not
    // subscribed twice. Binding comes before the inner initialise so that events raised during
    // start-up are already forwarded.
    if (!inner_) bind(engine_->platform->createController());
    co_await inner_->initialize();
  }
  // Without an inner controller the colour is dropped, not kept for a later bind; the same holds
  // for the policy and the address below.
  async::Task<void> doSetBackgroundColor(std::uint32_t argb) override {
    auto self = shared_from_this();
    if (inner_) co_await inner_->setBackgroundColor(argb);
  }
  async::Task<void> doSetPopupWindowPolicy(PopupWindowPolicy policy) override {
    auto self = shared_from_this();
    if (inner_) co_await inner_->setPopupWindowPolicy(policy);
  }
  async::Task<void> doLoadUrl(std::string url) override {
    auto self = shared_from_this();
    if (inner_) co_await inner_->loadUrl(std::move(url));
  }
  async::Task<void> doReload() override {
    auto self = shared_from_this();
    if (inner_) co_await inner_->reload();
  }
  async::Task<void> doGoBack() override {
    auto self = shared_from_this();
    if (inner_) co_await inner_->goBack();
  }
  async::Task<void> doOpenDownload(std::uint64_t id, DownloadTarget target) override {
    auto self = shared_from_this();
    if (inner_) co_await inner_->openDownload(id, target);
  }
  // ---- Find in page.
  async::Task<void> doFind(std::string text) override {
    auto self = shared_from_this();
    if (inner_) co_await inner_->find(std::move(text));
  }
  async::Task<void> doFindNext(FindDirection direction) override {
    auto self = shared_from_this();
    if (inner_) co_await inner_->findNext(direction);
  }
  async::Task<void> doStopFinding() override {
    auto self = shared_from_this();
    if (inner_) co_await inner_->stopFinding();
  }
  async::Task<void> doRelease() override {
    auto self = shared_from_this();
    // Empty if initialise never got as far as bind(). The cancellations are started but not
    // awaited, ahead of the inner release.
    for (auto& subscription : subscriptions_) async::detach(subscription.cancel());
    if (inner_) co_await inner_->release();
  }

 private:
  void bind(std::shared_ptr<WebViewController> inner) {
    inner_ = std::move(inner);
    const std::weak_ptr<DeferredController> weak =
        std::static_pointer_cast<DeferredController>(shared_from_this());
    subscriptions_.push_back(inner_->subscribeLoadingState([weak](LoadingState state) {
      if (auto self = weak.lock()) self->emitLoadingState(state);
    }));
    subscriptions_.push_back(inner_->subscribeHistoryChanged([weak](HistoryChanged change) {
      if (auto self = weak.lock()) self->emitHistoryChanged(change.canGoBack, change.canGoForward);
    }));
    subscriptions_.push_back(inner_->subscribeLoadError([weak](WebErrorStatus status) {
      if (auto self = weak.lock()) self->emitLoadError(status);
    }));
    subscriptions_.push_back(inner_->subscribeDownloads([weak](Download download) {
      if (auto self = weak.lock()) self->emitDownload(std::move(download));
    }));
    // ---- Find in page and the link under the pointer.
    subscriptions_.push_back(inner_->subscribeFindResult([weak](FindResult result) {
      if (auto self = weak.lock()) self->emitFindResult(result);
    }));
    subscriptions_.push_back(inner_->subscribeHoveredLink([weak](std::string address) {
      if (auto self = weak.lock()) self->emitHoveredLink(std::move(address));
    }));
    inner_->setPermissionHandler([weak](std::string address, PermissionKind kind, bool userInitiated) {
      return forwardPermission(weak, std::move(address), kind, userInitiated);
    });
    inner_->setDownloadApprovalHandler(
        [weak](DownloadApproval request) { return forwardDownloadApproval(weak, std::move(request)); });
  }

  static async::Task<bool> forwardDownloadApproval(std::weak_ptr<DeferredController> weak, DownloadApproval request) {
    auto self = weak.lock();
    if (!self) co_return false;
    auto pending = self->approveDownload(std::move(request));
    co_return co_await pending;
  }

  // A plain function rather than a capturing lambda coroutine: the lambda
  // object is gone long before a prompt is answered.
  static async::Task<PermissionDecision> forwardPermission(std::weak_ptr<DeferredController> weak, std::string address,
                                                        PermissionKind kind, bool userInitiated) {
    auto self = weak.lock();
    if (!self) co_return PermissionDecision::none;
    // Named, not a temporary in the co_await: GCC 12 destroys such temporaries twice.
    auto pending = self->handlePermissionRequest(PermissionRequest{std::move(address), kind, userInitiated});
    co_return co_await pending;
  }

  std::shared_ptr<Engine> engine_;
  std::string missingMessage_;
  std::shared_ptr<WebViewController> inner_;
  std::vector<async::Subscription> subscriptions_;
};

}  // namespace

DeferredWebViewPlatform::DeferredWebViewPlatform(std::function<std::unique_ptr<WebViewPlatform>()> load,
                                                 std::string missingMessage)
    : load_(std::move(load)), missingMessage_(std::move(missingMessage)) {}

DeferredWebViewPlatform::~DeferredWebViewPlatform() = default;

// Sets `opened` before loading, so a nested or later call returns early and the load function runs
// at most once. A null result still wakes the waiters: a version query then gives no value, and an
// initialise throws EngineMissing.
void DeferredWebViewPlatform::open() {
  if (engine_->opened) return;
  engine_->opened = true;
  engine_->platform = load_();
  // The list is emptied before anyone resumes, so the loop walks a local vector that resumed code
  // cannot change.
  auto waiting = std::exchange(engine_->waiting, {});
  for (auto& waiter : waiting) waiter.complete();
}

// The local copy of the engine pointer means nothing after the wait reads `this`.
async::Task<std::optional<std::string>> DeferredWebViewPlatform::getRuntimeVersion() {
  auto engine = engine_;
  co_await whenOpen(engine);
  if (!engine->platform) co_return std::nullopt;
  co_return co_await engine->platform->getRuntimeVersion();
}

// Works before and after open(), since the controller shares the Engine record and looks at it
// only on initialise.
std::shared_ptr<WebViewController> DeferredWebViewPlatform::createController() {
  return std::make_shared<DeferredController>(engine_, missingMessage_);
}

// The loaded platform's own wording wins; the constructor's message serves before open() and when
// loading gave no platform.
std::string DeferredWebViewPlatform::runtimeMissingMessage() const {
  if (engine_->platform) return engine_->platform->runtimeMissingMessage();
  return missingMessage_;
}

}  // namespace vd::webview
