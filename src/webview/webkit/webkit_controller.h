// The web view contract on WebKitGTK 6.0. Lives only in the private engine
// module; nothing outside src/webview/webkit includes this header.
#pragma once

#include <webkit/webkit.h>

#include <coroutine>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "webview/controller.h"
#include "webview/link_policy.h"
#include "webview/webkit/crash_recovery.h"
#include "webview/webkit/load_error_map.h"
#include "webview/webkit/webkit_downloads.h"

namespace vd::webview::webkit {

// Resumes the awaiting coroutine from the main loop, so that an operation
// completes later, as the contract has it, and never inside the call.
struct NextIdle {
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> waiting) const {
    // Default priority, not idle: the call should not wait behind the
    // window's first frames, only behind what is already queued.
    g_timeout_add_once(0, [](gpointer address) { std::coroutine_handle<>::from_address(address).resume(); },
                       waiting.address());
  }
  void await_resume() const noexcept {}
};
inline NextIdle nextIdle() { return {}; }

// What every controller of the process shares: the persistent network
// session, made when the first view needs it.
class EngineSession {
 public:
  EngineSession() = default;
  ~EngineSession();
  EngineSession(const EngineSession&) = delete;
  EngineSession& operator=(const EngineSession&) = delete;
  WebKitNetworkSession* get();

 private:
  WebKitNetworkSession* session_ = nullptr;
};

class WebKitController final : public WebViewController {
 public:
  explicit WebKitController(std::shared_ptr<EngineSession> session);
  ~WebKitController() override;

  void* nativeView() const noexcept override { return view_; }

 protected:
  async::Task<void> doInitialize() override;
  async::Task<void> doSetBackgroundColor(std::uint32_t argb) override;
  async::Task<void> doSetPopupWindowPolicy(PopupWindowPolicy policy) override;
  async::Task<void> doLoadUrl(std::string url) override;
  async::Task<void> doReload() override;
  async::Task<void> doGoBack() override;
  async::Task<void> doRelease() override;
  async::Task<void> doOpenDownload(std::uint64_t id, DownloadTarget target) override;

 private:
  struct HeldRequest {
    WebKitPermissionRequest* request = nullptr;  // one reference of ours
  };
  struct PendingCheck;
  struct PendingBodyCheck;

  void createView();
  void connect(gpointer instance, const char* signal, GCallback callback);
  void teardown();

  // Signal handlers; `self` is this controller.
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

  // What every browser view does beyond the page (webkit_browsing.cpp):
  // keys and mouse buttons for reload, zoom, history and print; links that
  // leave for the desktop; downloads.
  void addBrowsing();
  // Where the link policy sends a navigation of the view's page on `path`.
  LinkRoute route(WebKitNavigationAction* action, NavigationPath path) const;
  // True when the navigation does not stay in the view: it has been ignored,
  // and handed to the desktop if the link policy says so.
  bool routeOutside(WebKitPolicyDecision* decision, WebKitNavigationAction* action, NavigationPath path);
  void openOnDesktop(const char* uri);
  static gboolean onShortcutKey(GtkEventControllerKey* keys, guint keyval, guint keycode, GdkModifierType state,
                                gpointer self);
  static void onHistoryButton(GtkGestureClick* gesture, int presses, double x, double y, gpointer self);
  static gboolean onZoomScroll(GtkEventControllerScroll* scroll, double dx, double dy, gpointer self);
  void zoomBy(int steps);
  void print();
  static gboolean onGeolocationStart(WebKitGeolocationManager* manager, gpointer self);
  static void onCaptureState(WebKitWebView* view, GParamSpec*, gpointer self);

  // Completes the navigate calls waiting for the engine to take their load.
  void acceptNavigations();
  void startWatchdog();
  void stopWatchdog();
  void reportFailure(LoadFailure failure);
  // The load in progress ends on a redirect the link policy refused.
  void reportRefusedRedirect(const char* uri);
  // Reports a cancellation after the grace in which a newer navigation may
  // still claim it; `navigation` is the count when the load failed.
  void awaitSupersede(LoadFailure failure, std::uint64_t navigation);
  // False when `uri` has no TLS server to ask.
  bool startCertificateCheck(const char* uri, LoadFailure failure);
  void finishCertificateCheck(LoadFailure failure, std::uint64_t navigation);
  void abandonCertificateCheck();
  static void onCheckConnected(GObject* source, GAsyncResult* result, gpointer check);
  // The main document of a committed load must finish arriving within the
  // watchdog's length too; its parts may take their time.
  void watchMainDocument(WebKitWebView* view);
  void stopWatchingMainDocument();
  static void onMainDocumentFinished(WebKitWebResource* resource, gpointer self);
  async::Task<void> answerPermission(std::uint64_t id, std::vector<PermissionKind> kinds, std::string address,
                                   bool userInitiated);
  bool recentInput() const;
  // Notes a frame's document of another origin than the committed page's.
  void noteFrameResponse(WebKitResponsePolicyDecision* decision);
  // True when the engine cannot say whether a request of these kinds came
  // from the committed main frame: a frame of another origin may have made it.
  bool mayComeFromForeignFrame(const std::vector<PermissionKind>& kinds) const;

  std::shared_ptr<EngineSession> session_;
  WebKitWebView* view_ = nullptr;  // our own reference (sunk), dropped at release
  GtkEventController* input_ = nullptr;
  std::vector<std::pair<gpointer, gulong>> handlers_;
  gulong mapHandler_ = 0;

  std::optional<GdkRGBA> background_;
  PopupWindowPolicy popupPolicy_ = PopupWindowPolicy::deny;

  // The load in progress, as far as the mapping needs it.
  std::string decidedUri_;  // the main-frame navigation the engine decided on last
  std::string startedUri_;
  std::string failedUri_;  // the address "Try again" retries after a load that never committed
  std::uint32_t tlsFlags_ = 0;
  CancelledAuthentication authentication_ = CancelledAuthentication::none;
  bool redirected_ = false;
  // The main-frame load has started and not committed yet.
  bool provisional_ = false;
  // A redirect of that load was refused by the link policy: its failure is
  // the redirect's, not a stop.
  bool redirectRefused_ = false;
  bool watchdogStopped_ = false;
  WebKitWebResource* mainDocument_ = nullptr;  // our reference while it arrives
  gulong mainDocumentHandler_ = 0;
  guint watchdog_ = 0;
  guint loadingIdle_ = 0;
  guint cancelIdle_ = 0;
  guint acceptTimeout_ = 0;
  std::vector<async::Completer<void>> acceptWaiters_;
  std::optional<LoadFailure> pendingCancel_;
  std::uint64_t pendingCancelNavigation_ = 0;
  PendingCheck* certificateCheck_ = nullptr;  // owned by its GIO callback, which always comes
  // "Navigation completed" waits for the check, so that the error comes first.
  bool completionHeld_ = false;
  // Main-frame navigations decided so far, and the count when the current load started.
  std::uint64_t navigations_ = 0;
  std::uint64_t loadNavigation_ = 0;

  std::unique_ptr<DownloadKeeper> downloads_;
  // Location requests the user allowed whose position has not been asked
  // of the desktop yet.
  int geolocationAllowed_ = 0;
  // The same for the microphone and the camera: an "Allow" whose capture
  // has not started yet, and the capture state last seen.
  struct CaptureDevice {
    bool allowed = false;
    WebKitMediaCaptureState state = WEBKIT_MEDIA_CAPTURE_STATE_NONE;
  };
  CaptureDevice microphone_;
  CaptureDevice camera_;

  // The main frame's address as it committed: the page that asks is this
  // one until the next commit, also while a newer load is under way and the
  // view's address already names it.
  std::string committedUri_;
  // Committed addresses whose documents have held a frame of another origin.
  // By address, not by load: a page brought back from the back-forward
  // cache keeps its frames without loading them again.
  std::set<std::string> foreignFramed_;

  gint64 lastInputUs_ = 0;
  std::uint64_t nextRequestId_ = 1;
  std::map<std::uint64_t, HeldRequest> held_;
  bool tornDown_ = false;

  // A main-frame load that the engine finished with less body than its
  // Content-Length promised, which it does when the server closes the
  // connection cleanly: for the user it is a failed load.
  void startBodyCheck(WebKitWebView* view);
  void abandonBodyCheck();
  static void onBodyData(GObject* source, GAsyncResult* result, gpointer check);

  CrashRecovery crashes_;
  guint recoveryIdle_ = 0;
  PendingBodyCheck* bodyCheck_ = nullptr;  // owned by its callback, which always comes
  bool loadFailed_ = false;               // load-failed came for the current load
};

// The no-response watchdog's length: 45 s, like a mainstream engine's.
unsigned watchdogSeconds();

}  // namespace vd::webview::webkit
