// What a web engine's backend offers the web view above it, and what it
// reports back. A backend (WebKitGTK, WebView2, a scripted one in tests)
// implements Engine: it carries out each operation on its engine and maps
// the engine's events onto the EngineSink of the controller that owns it,
// as typed values only. The rules every engine shares (what happens after
// release, before initialise, to a request without a handler) live in that
// controller, once, and no backend restates them.
//
// Free of the contract's own code: the private WebKitGTK module compiles
// against this header alone.
// All calls and reports happen on the UI thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "async/task.h"
#include "webview/browser_keys.h"
#include "webview/permission.h"
#include "webview/web_error_status.h"

namespace vd::webview {

enum class LoadingState { none, loading, navigationCompleted };

struct HistoryChanged {
  bool canGoBack = false;
  bool canGoForward = false;
  friend bool operator==(const HistoryChanged&, const HistoryChanged&) = default;
};

// What a page's request to open a new window does. sameWindow opens it in this view.
enum class PopupWindowPolicy { allow = 0, deny = 1, sameWindow = 2 };

// A file that a page sent to be saved, as it runs and when it ends. The
// backend chooses where it goes (the user's Downloads folder, under a name
// of its own that never replaces a file); the workspace only says so.
enum class DownloadState { running, finished, failed };
struct Download {
  std::uint64_t id = 0;  // unique among this view's downloads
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
// is saved only if the user agrees.
struct DownloadApproval {
  std::string fileName;  // the name the page suggests, made safe
  std::string site;      // the host (and port) of the page that sends it
};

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

// What an engine reports. Each report is dropped once the view is released.
class EngineSink {
 public:
  virtual void loadingState(LoadingState state) = 0;
  virtual void historyChanged(HistoryChanged history) = 0;
  virtual void loadError(WebErrorStatus status) = 0;
  virtual void download(Download download) = 0;
  virtual void findResult(FindResult result) = 0;
  // The address of the link under the pointer, empty when it leaves the
  // link. Only from engines that do not show it themselves.
  virtual void hoveredLink(std::string address) = 0;
  virtual void pageFocusLeft(FocusDirection direction) = 0;
  // A key pressed in the page: true when the window used it, and the page
  // then does not get it.
  virtual bool pageKey(const PageKey& key) = 0;
  // The answer for the engine; none leaves the request to the engine's default.
  virtual async::Task<PermissionDecision> permissionRequested(PermissionRequest request) = 0;
  // True only when the user agreed to save the file.
  virtual async::Task<bool> downloadApproval(DownloadApproval request) = 0;

 protected:
  ~EngineSink() = default;
};

// One view of an engine. Made by its platform, owned by the controller that
// is given it, which reports through sink() from then on.
class Engine : public std::enable_shared_from_this<Engine> {
 public:
  virtual ~Engine() = default;
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Operations. Each may fail with async::PlatformError. The controller
  // calls them on the UI thread only, never before initialise has succeeded
  // (initialise and release aside) and never after release.
  virtual async::Task<void> initialize() = 0;
  virtual async::Task<void> setBackgroundColor(std::uint32_t argb) = 0;
  virtual async::Task<void> setPopupWindowPolicy(PopupWindowPolicy policy) = 0;
  virtual async::Task<void> loadUrl(std::string url) = 0;
  virtual async::Task<void> reload() = 0;
  virtual async::Task<void> goBack() = 0;
  // The view goes: nothing is reported after it.
  virtual async::Task<void> release() = 0;
  // An engine without downloads, find in page or a keyboard of its own
  // leaves these as they are.
  virtual async::Task<void> openDownload(std::uint64_t /*id*/, DownloadTarget /*target*/) { co_return; }
  virtual async::Task<void> find(std::string /*text*/) { co_return; }
  virtual async::Task<void> findNext(FindDirection /*direction*/) { co_return; }
  virtual async::Task<void> stopFinding() { co_return; }
  virtual async::Task<void> focusPage(PageFocus /*where*/) { co_return; }

  // The toolkit's object that shows the page (a GtkWidget* on GTK builds,
  // a webview2::HostedView* on Windows), or null while there is none. Only
  // the platform renderer reads it.
  virtual void* nativeView() const noexcept { return nullptr; }

  // The workspace subscribed to, or cancelled, one of the three events of
  // its start-up ("loadingState", "historyChanged", "loadError"). Only the
  // scripted engine of the tests records them.
  virtual void subscribed(std::string_view /*kind*/) {}
  virtual void unsubscribed(std::string_view /*kind*/) {}

 protected:
  Engine() = default;
  // Where reports go: the owning controller while there is one, null before
  // it takes the engine and once it is gone. Hold it only as long as a
  // report needs it.
  std::shared_ptr<EngineSink> sink() const { return sink_.lock(); }

 private:
  friend class WebViewController;
  std::weak_ptr<EngineSink> sink_;
};

// The engine as a whole: what exists before any view.
class EnginePlatform {
 public:
  virtual ~EnginePlatform() = default;
  // The installed engine's version, or no value when it is not installed.
  virtual async::Task<std::optional<std::string>> getRuntimeVersion() = 0;
  // A new view's engine; making one does nothing in the engine yet. Null
  // when there is no engine to make views with.
  virtual std::shared_ptr<Engine> createEngine() = 0;
  // Shown when getRuntimeVersion() gives no value; names this build's engine.
  virtual std::string runtimeMissingMessage() const = 0;
};

// The message for a missing WebView2 runtime, used by the Windows host.
inline constexpr std::string_view kWebView2MissingMessage =
    "Microsoft Edge WebView2 Runtime is not installed. Install it from Microsoft, then reopen Velorin Duvoru.";

}  // namespace vd::webview
