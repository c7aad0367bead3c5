// The web view contract on WebView2. The COM side lives in EngineView; this
// class turns what it reports into the contract's events, and carries the
// host's placement of the view.
#pragma once

#include <windows.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "async/completer.h"
#include "webview/controller.h"
#include "webview/crash_recovery.h"
#include "webview/load_tracker.h"
#include "webview/webview2/engine_downloads.h"
#include "webview/webview2/engine_view.h"
#include "webview/webview2/hosted_view.h"

namespace vd::webview::webview2 {

class WebView2Controller final : public WebViewController,
                                 public HostedView,
                                 private EngineEvents,
                                 private LoadTracker::Port {
 public:
  // `setup` is asked for at each initialise, when the loader and the host's
  // window are known. The load tracker's watchdog runs on `timers`.
  WebView2Controller(std::function<EngineSetup()> setup, std::unique_ptr<LoadTracker::Timers> timers);
  ~WebView2Controller() override;

  void* nativeView() const noexcept override;

  void setBounds(RECT bounds) override;
  void setVisible(bool visible) override;
  void setRasterizationScale(double scale) override;
  void parentWindowMoved() override;

 protected:
  async::Task<void> doInitialize() override;
  async::Task<void> doSetBackgroundColor(std::uint32_t argb) override;
  async::Task<void> doSetPopupWindowPolicy(PopupWindowPolicy policy) override;
  async::Task<void> doLoadUrl(std::string url) override;
  async::Task<void> doReload() override;
  async::Task<void> doGoBack() override;
  async::Task<void> doRelease() override;
  // ---- Find in page.
  async::Task<void> doFind(std::string text) override;
  async::Task<void> doFindNext(FindDirection direction) override;
  async::Task<void> doStopFinding() override;
  // ---- The keyboard.
  async::Task<void> doFocusPage(PageFocus where) override;
  async::Task<void> doOpenDownload(std::uint64_t id, DownloadTarget target) override;

 private:
  // ---- The main frame's load, through the shared load tracker (webview2_controller_loads.cpp).
  void navigationStarted(const std::string& address, bool redirect) override;
  void redirectRefused() override;
  void pageCommitted() override;
  void documentArrived() override;
  void navigationEnded(std::optional<long long> errorStatus) override;
  void reportLoadingState(LoadingState state) override { emitLoadingState(state); }
  void reportLoadError(WebErrorStatus status) override { emitLoadError(status); }
  bool viewIsLoading() override { return view_ && loading_; }
  void stopLoading() override;
  // Our own look at a certificate is WebKit's need: this engine names every
  // certificate error itself.
  bool startCertificateCheck(const std::string&) override { return false; }
  void abandonCertificateCheck() override {}
  bool watchMainDocument() override { return loading_ && !documentArrived_; }
  void stopWatchingMainDocument() override {}
  // A main document the engine finished with less body than its
  // Content-Length promised is, for the user, a load that failed.
  bool startBodyCheck() override;
  void abandonBodyCheck() override { ++bodyCheck_; }
  void downloadStarting(ICoreWebView2DownloadStartingEventArgs* args, const std::string& page, bool userInitiated,
                        std::int64_t lastInputUs) override;
  void historyChanged(bool canGoBack, bool canGoForward) override;
  async::Task<PermissionDecision> permissionRequested(EnginePermissionRequest request) override;
  void findChanged(int activeMatchIndex, int matchCount) override;
  void processLost(ProcessLoss loss) override;
  bool pageKeyPressed(const PageKey& key) override;
  void pageFocusLeft(FocusDirection direction) override;
  // A new view in place of one whose browser process died, showing what it showed.
  async::Task<void> replaceView();
  // A new view, set up as the lost one was, loading the lost one's address.
  async::Task<bool> restartView();

  EngineView& view();

  std::function<EngineSetup()> setup_;
  std::unique_ptr<LoadTracker::Timers> timers_;
  LoadTracker loads_;
  // The main-frame navigation under way, as the engine told it.
  std::string address_;
  bool loading_ = false;
  bool committed_ = false;
  bool documentArrived_ = false;
  // The watchdog stopped it: whatever the engine then says, it did not arrive in time.
  bool stoppedByWatchdog_ = false;
  // Its response became a download: it showed nothing and failed at nothing.
  bool becameDownload_ = false;
  // The body check whose answer is awaited; an answer for another is stale.
  std::uint64_t bodyCheck_ = 0;
  std::unique_ptr<EngineDownloads> downloads_;
  std::unique_ptr<EngineView> view_;
  Placement placement_;
  // Start-ups that overlap share one creation: the later ones wait for it.
  bool creating_ = false;
  std::vector<async::Completer<void>> creationWaiters_;
  // Set on the view, and again on a view that replaces it.
  std::optional<std::uint32_t> background_;
  CrashRecovery crashes_;
  // What a view lost with its browser process showed, and its pop-up policy.
  std::string lostAddress_;
  PopupWindowPolicy popups_ = PopupWindowPolicy::deny;
};

}  // namespace vd::webview::webview2
