// The embedded web view, as the workspace needs it: one class above every
// engine, which owns the engine (engine.h) it is given and holds the rules
// that every engine shares:
//   - after release() every operation completes at once and does nothing, no
//     event is delivered and no permission request reaches the handler;
//   - release() first waits for an initialise in progress;
//   - operations that need a view fail before initialise has succeeded;
//   - loadUrl() opens https: addresses only, on every engine;
//   - a permission request that arrives before a handler is registered, or
//     whose handler fails, gets no decision.
// All calls and events happen on the UI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "async/completer.h"
#include "async/event_stream.h"
#include "async/platform_error.h"
#include "async/task.h"
#include "webview/engine.h"
#include "webview/permission.h"
#include "webview/web_error_status.h"

namespace vd::webview {

// The handler answers true to save.
using DownloadApprovalHandler = std::function<async::Task<bool>(DownloadApproval request)>;
// True when the window used the key; the page then does not get it.
using PageKeyHandler = std::function<bool(const PageKey&)>;
// Where a controller's engine comes from when it is not there at once: an
// engine loaded only after the window's first frame. Called at the first
// initialise; fails with async::PlatformError when there is no engine.
using EngineSource = std::function<async::Task<std::shared_ptr<Engine>>()>;

class WebViewController final : public std::enable_shared_from_this<WebViewController>, private EngineSink {
  struct Passkey {};

 public:
  // A controller that owns `engine` from the start.
  static std::shared_ptr<WebViewController> create(std::shared_ptr<Engine> engine);
  // A controller whose engine comes from `source` at the first initialise.
  static std::shared_ptr<WebViewController> create(EngineSource source);

  WebViewController(Passkey, std::shared_ptr<Engine> engine, EngineSource source);
  ~WebViewController();
  WebViewController(const WebViewController&) = delete;
  WebViewController& operator=(const WebViewController&) = delete;

  // Operations. Each may fail with async::PlatformError.
  async::Task<void> initialize();
  async::Task<void> setBackgroundColor(std::uint32_t argb);
  async::Task<void> setPopupWindowPolicy(PopupWindowPolicy policy);
  async::Task<void> loadUrl(std::string url);
  async::Task<void> reload();
  async::Task<void> goBack();
  // Accepted in every state; a second release does nothing.
  async::Task<void> release();

  async::Subscription subscribeLoadingState(std::function<void(LoadingState)> handler);
  async::Subscription subscribeHistoryChanged(std::function<void(HistoryChanged)> handler);
  async::Subscription subscribeLoadError(std::function<void(WebErrorStatus)> handler);
  // Not told to the engine: it hears only of the three event kinds of the
  // start-up sequence.
  async::Subscription subscribeDownloads(std::function<void(Download)> handler);

  // Hands a finished download, or the folder that holds it, to the desktop.
  // Does nothing for an unknown id, a download that has not finished, or
  // (target file) one that may not be opened.
  async::Task<void> openDownload(std::uint64_t id, DownloadTarget target);

  // Find in page. find() starts a search for `text` (ignoring case,
  // wrapping at the end) and selects its first match; findNext() moves to
  // the next or previous match of that search; stopFinding() ends it and
  // takes its highlights off the page. Each result arrives as a FindResult
  // event. An empty text stops the search.
  async::Task<void> find(std::string text);
  async::Task<void> findNext(FindDirection direction);
  async::Task<void> stopFinding();
  async::Subscription subscribeFindResult(std::function<void(FindResult)> handler);
  // The address of the link under the pointer, empty when it leaves the
  // link. Only from engines that do not show it themselves.
  async::Subscription subscribeHoveredLink(std::function<void(std::string)> handler);

  // At most one handler; the workspace registers it. Without one, and after
  // release, such a download is refused.
  void setDownloadApprovalHandler(DownloadApprovalHandler handler);

  // Gives the page the keyboard. Does nothing before initialise and after
  // release, and on engines whose toolkit moves the focus itself.
  async::Task<void> focusPage(PageFocus where);
  async::Subscription subscribePageFocusLeft(std::function<void(FocusDirection)> handler);

  // At most one handler; the window registers it. Engines whose page keys
  // reach the window's toolkit first (WebKitGTK) never call it.
  void setPageKeyHandler(PageKeyHandler handler);

  // At most one handler; the web view surface registers it when first attached.
  void setPermissionHandler(PermissionHandler handler);
  bool hasPermissionHandler() const noexcept { return static_cast<bool>(permissionHandler_); }

  bool isInitialized() const noexcept { return initialized_; }
  bool isReleased() const noexcept { return released_; }

  // The engine's object that shows the page, or null while there is none.
  // Only the platform renderer reads it.
  void* nativeView() const noexcept { return engine_ ? engine_->nativeView() : nullptr; }

 private:
  // EngineSink
  void loadingState(LoadingState state) override;
  void historyChanged(HistoryChanged history) override;
  void loadError(WebErrorStatus status) override;
  void download(Download download) override;
  void findResult(FindResult result) override;
  void hoveredLink(std::string address) override;
  void pageFocusLeft(FocusDirection direction) override;
  bool pageKey(const PageKey& key) override;
  async::Task<PermissionDecision> permissionRequested(PermissionRequest request) override;
  async::Task<bool> downloadApproval(DownloadApproval request) override;

  void requireUiThread() const noexcept;
  // Takes the engine from the source once; overlapping start-ups share it.
  async::Task<void> obtainEngine();
  void adopt(std::shared_ptr<Engine> engine);
  async::Subscription observed(async::Subscription inner, std::string_view kind);
  static async::Task<void> cancelObserved(std::shared_ptr<async::Subscription> inner,
                                          std::weak_ptr<WebViewController> owner, std::string_view kind);

  std::thread::id uiThread_ = std::this_thread::get_id();
  std::shared_ptr<Engine> engine_;
  EngineSource source_;
  bool obtaining_ = false;
  std::vector<async::Completer<void>> engineWaiters_;
  // The start-up events subscribed to now, by kind, for an engine that
  // comes later than its subscribers.
  std::vector<std::string_view> liveSubscriptions_;
  async::EventStream<LoadingState> loadingState_;
  async::EventStream<HistoryChanged> historyChanged_;
  async::EventStream<WebErrorStatus> loadError_;
  async::EventStream<Download> downloads_;
  async::EventStream<FindResult> findResults_;
  async::EventStream<std::string> hoveredLinks_;
  async::EventStream<FocusDirection> pageFocusLeft_;
  PermissionHandler permissionHandler_;
  DownloadApprovalHandler downloadApprovalHandler_;
  PageKeyHandler pageKeyHandler_;
  bool initialized_ = false;
  // A count, not a flag: overlapping start-ups may initialise twice at once,
  // and release must wait for the last of them.
  int initializing_ = 0;
  bool released_ = false;
  std::vector<async::Completer<void>> initWaiters_;
};

// The engine as the workspace sees it: what exists before any controller.
class WebViewPlatform {
 public:
  virtual ~WebViewPlatform() = default;
  // The installed engine's version, or no value when it is not installed.
  virtual async::Task<std::optional<std::string>> getRuntimeVersion() = 0;
  // A new controller. Creating one does nothing in the engine yet.
  virtual std::shared_ptr<WebViewController> createController() = 0;
  // Shown when getRuntimeVersion() gives no value; names this build's engine.
  virtual std::string runtimeMissingMessage() const = 0;
};

// The process's engine, installed at start by main (or by a test fixture).
WebViewPlatform& webViewPlatform();
void setWebViewPlatform(WebViewPlatform* platform);

}  // namespace vd::webview
