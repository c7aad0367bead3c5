// The COM side of the WebView2 backend: creating the environment and the
// controller, subscribing to the web view's events and keeping their tokens,
// holding permission deferrals, and closing it all again. What the page
// alone decides (history, find results, keys, the keyboard leaving it,
// permission requests) goes to the engine's sink as typed values; the main
// frame's load, lost processes and downloads go to the engine, whose load
// tracker, crash recovery and downloads need them.
#pragma once

#include <windows.h>

#include <WebView2.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "async/task.h"
#include "com/ptr.h"
#include "webview/download_gate.h"
#include "webview/engine.h"
#include "webview/permission.h"
#include "webview/requesting_page.h"
#include "webview/retry_address.h"
#include "webview/webview2/engine_values.h"

namespace vd::webview::webview2 {

class WebView2Engine;

// Where the engine comes from and where its view goes.
struct EngineSetup {
  // The loader's CreateCoreWebView2EnvironmentWithOptions; null when the
  // loader could not be loaded.
  decltype(&::CreateCoreWebView2EnvironmentWithOptions) createEnvironment = nullptr;
  std::wstring userDataFolder;
  HWND parentWindow = nullptr;
  // Hands an address the link policy sends out of the view to the desktop.
  std::function<void(const std::wstring&)> openOnDesktop;
  // Where downloads are saved, and how a saved one is opened or shown.
  std::function<std::wstring()> downloadsFolder;
  std::function<void(const std::wstring& path, DownloadTarget target)> showDownload;
};

// Where the host wants the view; what is set before the view exists is
// applied as soon as it does.
struct Placement {
  std::optional<RECT> bounds;
  bool visible = true;
  std::optional<double> rasterizationScale;
};

class EngineView {
 public:
  // Creates the environment, then the controller in `setup.parentWindow`,
  // and subscribes to the web view's events. Fails with async::PlatformError.
  // Reports reach `engine` (and its sink) until close().
  static async::Task<std::unique_ptr<EngineView>> create(EngineSetup setup, WebView2Engine& engine,
                                                         Placement placement);

  ~EngineView();
  EngineView(const EngineView&) = delete;
  EngineView& operator=(const EngineView&) = delete;

  // Each returns the engine's HRESULT.
  HRESULT setBackgroundColor(std::uint32_t argb);
  HRESULT navigate(const std::wstring& address);
  HRESULT reload();
  HRESULT goBack();
  // ICoreWebView2::Stop: the navigation under way ends as cancelled.
  HRESULT stop();
  // Compares the body of the main document that has just arrived with the
  // length its response promised; `done` gets true when it came short.
  // False when there is nothing to compare (no length, a coded body, no
  // response seen); `done` is then never called. Otherwise `done` is called
  // exactly once, also when the engine drops the question (false then).
  bool checkMainBody(std::function<void(bool shortBody)> done);
  // After its renderer died: the page shown comes back as it was; with none
  // (a first load took its process down), the address that load was asked
  // for. S_FALSE when there is nothing to load.
  HRESULT reloadAfterLoss();
  // What a new view loads in place of this one once the browser process is
  // gone: the page shown, else the address last asked for; empty for none.
  std::string addressToRestore() const;
  PopupWindowPolicy popupWindowPolicy() const noexcept { return popupPolicy_; }
  void setPopupWindowPolicy(PopupWindowPolicy policy) { popupPolicy_ = policy; }
  // ---- Find in page (ICoreWebView2Find), with the engine's own find bar
  // kept hidden: the host draws its own. E_NOINTERFACE from a runtime
  // older than the API.
  HRESULT find(const std::wstring& text);
  HRESULT findNext(bool forward);
  HRESULT stopFinding();

  // ---- The keyboard (engine_view_keyboard.cpp): hands the page the keyboard.
  HRESULT focus(PageFocus where);

  // All of it, when the view has just been made; then piece by piece.
  void place(const Placement& placement);
  void setBounds(RECT bounds);
  void setVisible(bool visible);
  void setRasterizationScale(double scale);
  void parentWindowMoved();

  // Removes every event token, refuses the permission requests still held,
  // and closes the controller. Whatever the engine calls afterwards finds
  // nothing to report to. A second close does nothing.
  void close();

 private:
  // What the engine's handler objects hold instead of the view itself: they
  // may be called after close(), and outlive the view in the engine's hands.
  struct Link {
    EngineView* view = nullptr;
  };
  struct HeldRequest {
    ComPtr<ICoreWebView2PermissionRequestedEventArgs> args;
    ComPtr<ICoreWebView2Deferral> deferral;
  };

  EngineView(EngineSetup setup, WebView2Engine& engine, ComPtr<ICoreWebView2Environment> environment,
             ComPtr<ICoreWebView2Controller> controller, ComPtr<ICoreWebView2> webView);

  HRESULT subscribe();
  // ---- The keyboard (engine_view_keyboard.cpp): AcceleratorKeyPressed and
  // MoveFocusRequested of the controller, and what the browser keys do.
  HRESULT subscribeKeyboard();
  static void onAcceleratorKeyPressed(const std::shared_ptr<Link>& link,
                                      ICoreWebView2AcceleratorKeyPressedEventArgs* args);
  void onMoveFocusRequested(ICoreWebView2MoveFocusRequestedEventArgs* args);
  void perform(BrowserAction action);
  void zoomBy(int steps);
  // ---- What a page does beyond its own main frame (engine_view_pages.cpp):
  // its commit and document, its frames, the schemes it hands to the
  // desktop and its downloads.
  HRESULT subscribePageEvents();
  void onContentLoading(ICoreWebView2ContentLoadingEventArgs* args);
  void onDomContentLoaded(ICoreWebView2DOMContentLoadedEventArgs* args);
  void onFrameNavigationStarting(ICoreWebView2NavigationStartingEventArgs* args);
  void onLaunchingExternalUriScheme(ICoreWebView2LaunchingExternalUriSchemeEventArgs* args);
  void onDownloadStarting(ICoreWebView2DownloadStartingEventArgs* args);
  void onResponseReceived(ICoreWebView2WebResourceResponseReceivedEventArgs* args);
  // The engine's gesture flag on a request of the page: the user's own act
  // in the page, which the host's window never sees.
  void noteGesture(BOOL gesture);
  std::string pageAddress() const;
  HRESULT findInterface(ComPtr<ICoreWebView2Find>& find);
  void onFindChanged();
  void onNavigationStarting(ICoreWebView2NavigationStartingEventArgs* args);
  void onNavigationCompleted(ICoreWebView2NavigationCompletedEventArgs* args);
  void onHistoryChanged();
  void onPermissionRequested(ICoreWebView2PermissionRequestedEventArgs* args);
  void onNewWindowRequested(ICoreWebView2NewWindowRequestedEventArgs* args);
  void onProcessFailed(ICoreWebView2ProcessFailedEventArgs* args);
  void openOnDesktop(const std::wstring& address);
  void answer(std::uint64_t id, PermissionDecision decision);
  static async::Task<void> awaitReply(std::shared_ptr<Link> link, std::shared_ptr<EngineSink> sink,
                                      std::uint64_t id, async::Task<PermissionDecision> reply);

  EngineSetup setup_;
  WebView2Engine& engine_;
  std::shared_ptr<Link> link_ = std::make_shared<Link>();
  ComPtr<ICoreWebView2Environment> environment_;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> webView_;
  // One call per event subscribed, each removing its token.
  std::vector<std::function<void()>> tokens_;
  PopupWindowPolicy popupPolicy_ = PopupWindowPolicy::deny;

  // NavigationIds: the navigation the view shows or loads now, and those
  // that the link policy cancelled, whose completion is not a failed load.
  std::optional<UINT64> currentNavigation_;
  std::set<UINT64> cancelledNavigations_;
  // Those of them that were redirects: the load they belong to has failed.
  std::set<UINT64> refusedRedirects_;
  RetryAddress retry_;
  ComPtr<ICoreWebView2Find> find_;  // subscribed to at its first use
  // The address of the last navigation that showed its page; empty before one.
  std::string shown_;
  // Where the navigation under way is now, after its redirects.
  std::string arriving_;
  // The page that permission requests speak for.
  RequestingPage page_;
  // The last request of the page's that the engine said the user made.
  UserActivation activation_;
  // The response of the main document under way, once it came.
  ComPtr<ICoreWebView2WebResourceResponseView> mainResponse_;

  std::uint64_t nextRequestId_ = 1;
  std::map<std::uint64_t, HeldRequest> held_;
  bool closed_ = false;
};

}  // namespace vd::webview::webview2
