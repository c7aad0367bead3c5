// The embedded web view, as the workspace needs it. Backends (WebKitGTK here,
// WebView2 later, a scripted one in tests) derive from WebViewController and
// implement the do* hooks; the shared rules live in the base:
//   - after release() every operation completes at once and does nothing, no
//     event is delivered and no permission request reaches the handler;
//   - release() first waits for an initialise in progress;
//   - a permission request that arrives before a handler is registered, or
//     whose handler fails, gets no decision.
// Events and requests reach the base as typed values: a backend whose engine
// hands out raw numbers checks them in its own adapter, and drops what lies
// outside the tables there.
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
#include "webview/browser_keys.h"
#include "webview/permission.h"
#include "webview/web_error_status.h"

namespace vd::webview {

enum class LoadingState { none, loading, navigationCompleted };

struct HistoryChanged {
  bool canGoBack = false;
  bool canGoForward = false;
};

// What a page's request to open a new window does. sameWindow opens it in this view.
enum class PopupWindowPolicy { allow = 0, deny = 1, sameWindow = 2 };

// A file that a page sent to be saved, as it runs and when it ends. The
// backend chooses where it goes (the user's Downloads folder, under a name
// of its own that never replaces a file); the workspace only says so.
enum class DownloadState { running, finished, failed };
struct Download {
  std::uint64_t id = 0;  // unique among this controller's downloads
  DownloadState state = DownloadState::running;
  std::string fileName;  // the name it is saved under; empty until one is chosen
  // The desktop may be asked to open the finished file: false for programs
  // and scripts, which are only ever shown in their folder.
  bool canOpen = false;
  // How far it has come: bytes received, and the whole size when the
  // server gave one (0 when it did not).
  std::uint64_t receivedBytes = 0;
  std::uint64_t totalBytes = 0;
  friend bool operator==(const Download&, const Download&) = default;
};
enum class DownloadTarget { file, folder };

// A file that a page sends without the user's click or key press in it: it
// is saved only if the user agrees. The handler answers true to save.
struct DownloadApproval {
  std::string fileName;  // the name the page suggests, made safe
  std::string site;      // the host (and port) of the page that sends it
};
using DownloadApprovalHandler = std::function<async::Task<bool>(DownloadApproval request)>;

// ---- Find in page and the link under the pointer.
// The engine searches the page shown; the workspace draws the bar.
enum class FindDirection { forward, backward };
// Where a search stands: `matchCount` matches in the page, the `activeMatch`
// (1-based) of them selected and scrolled into view; 0 of 0 when none.
struct FindResult {
  int activeMatch = 0;
  int matchCount = 0;
  friend bool operator==(const FindResult&, const FindResult&) = default;
};

// ---- Keys pressed in the page.
// Some engines keep the keyboard in a process of their own while the page
// has it (WebView2), so the window's toolkit never sees those keys. Such an
// engine offers each key to the window before the page gets it, so that the
// window's shortcuts (find in page, the Back button) work there too.
struct PageKey {
  std::uint32_t nativeKey = 0;  // the host's key code: a Windows virtual-key code under WebView2
  KeyModifiers modifiers;
};
// True when the window used the key; the page then does not get it.
using PageKeyHandler = std::function<bool(const PageKey&)>;

// ---- The keyboard between the page and the window's own controls.
// An engine that keeps the page's keyboard in a window of its own (WebView2)
// is one stop in the window's Tab order: the window hands it the keyboard
// (focusPage), and it says when Tab takes the keyboard on past its last
// element, or Shift+Tab back past its first (page focus left). Where the
// page is a widget of the window's toolkit (WebKitGTK), the toolkit does both.
enum class FocusDirection { forward, backward };
// Where the page's keyboard starts: at its first element (Tab from the
// control before the page), at its last (Shift+Tab from the control after
// it), or wherever the page had it (the window given back to the user).
enum class PageFocus { resume, first, last };

class WebViewController : public std::enable_shared_from_this<WebViewController> {
 public:
  virtual ~WebViewController();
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
  // Not observed through onSubscribed: a backend sees only the three event
  // kinds of the start-up sequence there.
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

  // The toolkit widget that shows the page (a GtkWidget* on GTK builds), or
  // null while there is none. Only the platform renderer reads it.
  virtual void* nativeView() const noexcept { return nullptr; }

 protected:
  WebViewController() = default;

  virtual async::Task<void> doInitialize() = 0;
  virtual async::Task<void> doSetBackgroundColor(std::uint32_t argb) = 0;
  virtual async::Task<void> doSetPopupWindowPolicy(PopupWindowPolicy policy) = 0;
  virtual async::Task<void> doLoadUrl(std::string url) = 0;
  virtual async::Task<void> doReload() = 0;
  virtual async::Task<void> doGoBack() = 0;
  virtual async::Task<void> doRelease() = 0;
  virtual async::Task<void> doOpenDownload(std::uint64_t id, DownloadTarget target);
  // Find in page; an engine without a find API leaves them as they are (no result).
  virtual async::Task<void> doFind(std::string text);
  virtual async::Task<void> doFindNext(FindDirection direction);
  virtual async::Task<void> doStopFinding();
  virtual async::Task<void> doFocusPage(PageFocus where);
  // Subscriptions may be observed by a backend (the scripted one records them).
  virtual void onSubscribed(std::string_view /*kind*/) {}
  virtual void onSubscriptionCancelled(std::string_view /*kind*/) {}

  // Backends report what the engine raised, mapped to the contract's values.
  void emitLoadingState(LoadingState state);
  void emitHistoryChanged(bool canGoBack, bool canGoForward);
  void emitLoadError(WebErrorStatus status);
  void emitDownload(Download download);
  void emitFindResult(FindResult result);
  void emitHoveredLink(std::string address);
  void emitPageFocusLeft(FocusDirection direction);
  // The answer for the engine; none leaves the request to the engine's default.
  async::Task<PermissionDecision> handlePermissionRequest(PermissionRequest request);
  // True only when the user agreed to save the file.
  async::Task<bool> approveDownload(DownloadApproval request);
  // The window's answer for a key pressed in the page: false without a
  // handler and after release, and the page gets the key.
  bool offerPageKey(const PageKey& key);

 private:
  void requireUiThread() const noexcept;

  std::thread::id uiThread_ = std::this_thread::get_id();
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

// The engine as a whole: what exists before any controller.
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

// The message for a missing WebView2 runtime, used by the Windows host.
inline constexpr std::string_view kWebView2MissingMessage =
    "Microsoft Edge WebView2 Runtime is not installed. Install it from Microsoft, then reopen Velorin Duvoru.";

}  // namespace vd::webview
