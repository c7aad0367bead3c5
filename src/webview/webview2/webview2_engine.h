// The engine interface on WebView2. The COM side lives in EngineView, which
// reports the page's own events (history, find results, keys, the keyboard
// leaving, permission requests) straight to the sink; what needs the load
// tracker, crash recovery or the downloads comes here. Also carries the
// host's placement of the view.
#pragma once

#include <windows.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "async/completer.h"
#include "webview/crash_recovery.h"
#include "webview/engine.h"
#include "webview/load_tracker.h"
#include "webview/webview2/engine_downloads.h"
#include "webview/webview2/engine_view.h"
#include "webview/webview2/hosted_view.h"

namespace vd::webview::webview2 {

class WebView2Engine final : public Engine, public HostedView, private LoadTracker::Port {
 public:
  // `setup` is asked for at each initialise, when the loader and the host's
  // window are known. The load tracker's watchdog runs on `timers`.
  WebView2Engine(std::function<EngineSetup()> setup, std::unique_ptr<LoadTracker::Timers> timers);
  ~WebView2Engine() override;

  async::Task<void> initialize() override;
  async::Task<void> setBackgroundColor(std::uint32_t argb) override;
  async::Task<void> setPopupWindowPolicy(PopupWindowPolicy policy) override;
  async::Task<void> loadUrl(std::string url) override;
  async::Task<void> reload() override;
  async::Task<void> goBack() override;
  async::Task<void> release() override;
  async::Task<void> openDownload(std::uint64_t id, DownloadTarget target) override;
  async::Task<void> find(std::string text) override;
  async::Task<void> findNext(FindDirection direction) override;
  async::Task<void> stopFinding() override;
  async::Task<void> focusPage(PageFocus where) override;
  void* nativeView() const noexcept override;

  void setBounds(RECT bounds) override;
  void setVisible(bool visible) override;
  void setRasterizationScale(double scale) override;
  void parentWindowMoved() override;

  // ---- What the view reports: to the sink directly, or here, where the
  // load tracker (webview2_engine_loads.cpp), crash recovery and the
  // downloads need it.
  using Engine::sink;
  // A main-frame navigation the view goes ahead with has started, at
  // `address`; `redirect`: a server's redirect of the one under way.
  void navigationStarted(const std::string& address, bool redirect);
  // The link policy refused a redirect of the navigation under way.
  void redirectRefused();
  // The navigation under way began to show its page (ContentLoading), and
  // later its document arrived whole (DOMContentLoaded).
  void pageCommitted();
  void documentArrived();
  // The current navigation has ended; `errorStatus` is the engine's
  // COREWEBVIEW2_WEB_ERROR_STATUS when it failed, no value when it loaded.
  void navigationEnded(std::optional<long long> errorStatus);
  // The page started a download (DownloadStarting). `page` is the page
  // shown; `userInitiated`: the user's own click or key in the page led to
  // it, as far as the engine's flags tell, `lastInputUs` when that was.
  void downloadStarting(ICoreWebView2DownloadStartingEventArgs* args, const std::string& page, bool userInitiated,
                        std::int64_t lastInputUs);
  // A process the view needs has died (ProcessFailed); raised on the next
  // turn of the run loop, never inside the engine's event.
  void processLost(ProcessLoss loss);

 private:
  // ---- The main frame's load, through the shared load tracker.
  void reportLoadingState(LoadingState state) override {
    if (auto reports = sink()) reports->loadingState(state);
  }
  void reportLoadError(WebErrorStatus status) override {
    if (auto reports = sink()) reports->loadError(status);
  }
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
  // The controller released us: a view that a lost one's replacement
  // brings back goes at once, and no download starts.
  bool released_ = false;
};

}  // namespace vd::webview::webview2
