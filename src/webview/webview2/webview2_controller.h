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
#include "webview/webview2/engine_view.h"
#include "webview/webview2/hosted_view.h"

namespace vd::webview::webview2 {

class WebView2Controller final : public WebViewController, public HostedView, private EngineEvents {
 public:
  // `setup` is asked for at each initialise, when the loader and the host's
  // window are known.
  explicit WebView2Controller(std::function<EngineSetup()> setup);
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

 private:
  void navigationStarted() override;
  void navigationEnded(std::optional<long long> errorStatus) override;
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
