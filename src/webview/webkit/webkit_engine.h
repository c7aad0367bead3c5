// The engine interface (webview/engine.h) on WebKitGTK 6.0. Lives only in the
// private engine module; nothing outside src/webview/webkit includes this header.
#pragma once

#include <webkit/webkit.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "async/run_loop.h"
#include "gobj/ref.h"
#include "webview/browser_keys.h"
#include "webview/engine.h"
#include "webview/link_policy.h"
#include "webview/webkit/certificate_probe.h"
#include "webview/crash_recovery.h"
#include "webview/webkit/download_keeper.h"
#include "webview/webkit/glib_timers.h"
#include "webview/webkit/module_abi.h"
#include "webview/load_tracker.h"
#include "webview/webkit/permission_broker.h"

namespace vd::webview::webkit {

class NotificationPresenter;

// What every view of the process shares: the persistent network
// session, made when the first view needs it.
class EngineSession {
 public:
  explicit EngineSession(const EngineOptions& options = {}) : options_(options) {}
  EngineSession(const EngineSession&) = delete;
  EngineSession& operator=(const EngineSession&) = delete;
  WebKitNetworkSession* get();
  const EngineOptions& options() const { return options_; }
  // Turns on spell checking, once. Loading the dictionary takes the UI
  // thread for a while, so it waits until the first page has been asked
  // for: the user types in a page, never before one has started.
  void checkSpelling();

 private:
  const EngineOptions options_;
  gobj::Ref<WebKitNetworkSession> session_;
  bool spelling_ = false;
};

// The view itself: makes the WebKitWebView, turns its signals into calls on
// the load tracker and the permission broker and into reports to the sink,
// and carries out the engine's operations on it.
class WebKitEngine final : public Engine, private LoadTracker::Port {
 public:
  // `loop` is the executable's UI run loop: operations complete, and
  // waiters resume, on its next turn, never inside the call or a signal handler.
  WebKitEngine(std::shared_ptr<EngineSession> session, async::RunLoop& loop);
  ~WebKitEngine() override;

  async::Task<void> initialize() override;
  async::Task<void> setBackgroundColor(std::uint32_t argb) override;
  async::Task<void> setPopupWindowPolicy(PopupWindowPolicy policy) override;
  async::Task<void> loadUrl(std::string url) override;
  async::Task<void> reload() override;
  async::Task<void> goBack() override;
  async::Task<void> release() override;
  async::Task<void> openDownload(std::uint64_t id, DownloadTarget target) override;
  // ---- Find in page (webkit_engine_page_tools.cpp).
  async::Task<void> find(std::string text) override;
  async::Task<void> findNext(FindDirection direction) override;
  async::Task<void> stopFinding() override;

  void* nativeView() const noexcept override { return view_.get(); }

 private:
  struct PendingBodyCheck;

  void createView();
  void connect(gpointer instance, const char* signal, GCallback callback);
  void teardown();

  // LoadTracker::Port
  void reportLoadingState(LoadingState state) override { if (auto s = sink()) s->loadingState(state); }
  void reportLoadError(WebErrorStatus status) override { if (auto s = sink()) s->loadError(status); }
  bool viewIsLoading() override;
  void stopLoading() override;
  bool startCertificateCheck(const std::string& uri) override { return certificates_.start(uri); }
  void abandonCertificateCheck() override { certificates_.abandon(); }
  bool watchMainDocument() override;
  void stopWatchingMainDocument() override;
  // A main-frame load that the engine finished with less body than its
  // Content-Length promised, which it does when the server closes the
  // connection cleanly: for the user it is a failed load.
  bool startBodyCheck() override;
  void abandonBodyCheck() override;

  // The user's answers, asked through the sink, which is held until they come;
  // without one (the controller is gone) there is no decision, and no save.
  static async::Task<PermissionDecision> askPermission(std::shared_ptr<EngineSink> sink, PermissionRequest request);
  static async::Task<bool> askToSave(std::shared_ptr<EngineSink> sink, DownloadApproval request);

  // Signal handlers; `self` is this engine.
  static void onIsLoading(WebKitWebView* view, GParamSpec*, gpointer self);
  static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static gboolean onLoadFailed(WebKitWebView* view, WebKitLoadEvent event, gchar* uri, GError* error, gpointer self);
  static gboolean onLoadFailedWithTlsErrors(WebKitWebView* view, gchar* uri, GTlsCertificate* certificate,
                                            GTlsCertificateFlags errors, gpointer self);
  static gboolean onAuthenticate(WebKitWebView* view, WebKitAuthenticationRequest* request, gpointer self);
  static gboolean onDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer self);
  static GtkWidget* onCreate(WebKitWebView* view, WebKitNavigationAction* action, gpointer self);
  static void onHistoryChanged(WebKitBackForwardList* list, WebKitBackForwardListItem*, gpointer, gpointer self);
  static gboolean onPermissionRequest(WebKitWebView* view, WebKitPermissionRequest* request, gpointer self);
  static gboolean onInput(GtkEventControllerLegacy* controller, GdkEvent* event, gpointer self);
  static void onFirstMap(GtkWidget* widget, gpointer self);
  static void onWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self);
  static void onMainDocumentFinished(WebKitWebResource* resource, gpointer self);
  static void onBodyData(GObject* source, GAsyncResult* result, gpointer check);

  // What every browser view does beyond the page (webkit_engine_browsing.cpp):
  // keys and mouse buttons for reload, zoom, history and print; links that
  // leave for the desktop; downloads.
  void addBrowsing();
  // Where the link policy sends a navigation of the view's page on `path`.
  LinkRoute route(WebKitNavigationAction* action, NavigationPath path) const;
  // True when the navigation does not stay in the view: it has been ignored,
  // and handed to the desktop if the link policy says so.
  bool routeOutside(WebKitPolicyDecision* decision, WebKitNavigationAction* action, NavigationPath path);
  void openOnDesktop(const char* uri);
  // Brings the page back in a new web process, or shows the card when there
  // is none to bring back.
  void recover();
  static gboolean onShortcutKey(GtkEventControllerKey* keys, guint keyval, guint keycode, GdkModifierType state,
                                gpointer self);
  static void onHistoryButton(GtkGestureClick* gesture, int presses, double x, double y, gpointer self);
  static gboolean onZoomScroll(GtkEventControllerScroll* scroll, double dx, double dy, gpointer self);
  // What a browser key or a mouse's side button asks for; false for none.
  bool perform(BrowserAction action);
  void zoomBy(int steps);
  void print();
  static gboolean onGeolocationStart(WebKitGeolocationManager* manager, gpointer self);
  static void onCaptureState(WebKitWebView* view, GParamSpec*, gpointer self);

  // ---- Find in page, the link under the pointer, spelling and the page's
  // notifications (webkit_engine_page_tools.cpp).
  void addPageTools();
  void reportFind();
  static void onFoundText(WebKitFindController* find, guint matchCount, gpointer self);
  static void onFailedToFindText(WebKitFindController* find, gpointer self);
  static void onCountedMatches(WebKitFindController* find, guint matchCount, gpointer self);
  static void onMouseTarget(WebKitWebView* view, WebKitHitTestResult* hit, guint modifiers, gpointer self);
  static void onPointerLeft(GtkEventControllerMotion* motion, gpointer self);
  void hoverLink(std::string address);
  static gboolean onShowNotification(WebKitWebView* view, WebKitNotification* notification, gpointer self);
  struct FindState {
    std::string text;
    int active = 0;  // 1-based; 0 before the engine found the first
    int count = -1;  // -1 until counted
  } find_;
  std::string hoveredLink_;
  std::unique_ptr<NotificationPresenter> notifications_;

  std::shared_ptr<EngineSession> session_;
  async::RunLoop& loop_;
  gobj::Ref<WebKitWebView> view_;  // our own reference (sunk), dropped at release
  gobj::Ref<GtkEventController> input_;
  std::vector<std::pair<gpointer, gulong>> handlers_;
  gulong mapHandler_ = 0;

  std::optional<GdkRGBA> background_;
  PopupWindowPolicy popupPolicy_ = PopupWindowPolicy::deny;

  GlibTimers timers_;
  CertificateProbe certificates_;
  LoadTracker loads_;
  PermissionBroker permissions_;
  std::unique_ptr<DownloadKeeper> downloads_;

  gobj::Ref<WebKitWebResource> mainDocument_;  // while it arrives
  gulong mainDocumentHandler_ = 0;
  PendingBodyCheck* bodyCheck_ = nullptr;  // owned by its callback, which always comes

  CrashRecovery crashes_;
  guint recoveryIdle_ = 0;
  DesktopHandoffs handoffs_;
  bool tornDown_ = false;
};

}  // namespace vd::webview::webkit
