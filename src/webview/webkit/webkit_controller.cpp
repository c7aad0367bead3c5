#include "webview/webkit/webkit_controller.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <utility>

#include "webview/origin.h"

namespace vd::webview::webkit {

namespace {

constexpr unsigned kWatchdogSeconds = 45;
// How long a cancelled load waits for the navigation that may have taken it over.
constexpr guint kSupersedeGraceMs = 250;
// How long our own look at a server's certificate may take before the load
// is reported as timed out: a hung server must not hold the status back.
constexpr guint kCertificateCheckSeconds = 10;
// The transient activation window of browsers: input this recent makes a
// permission request user-initiated.
constexpr gint64 kUserActivationUs = 5 * G_USEC_PER_SEC;

std::string uriOf(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri ? uri : "";
}


unsigned mainResponseStatus(WebKitWebView* view) {
  WebKitWebResource* resource = webkit_web_view_get_main_resource(view);
  WebKitURIResponse* response = resource ? webkit_web_resource_get_response(resource) : nullptr;
  return response ? webkit_uri_response_get_status_code(response) : 0U;
}

GdkRGBA toRgba(std::uint32_t argb) {
  auto channel = [argb](int shift) { return static_cast<float>((argb >> shift) & 0xFFu) / 255.0F; };
  return GdkRGBA{channel(16), channel(8), channel(0), channel(24)};
}

// The kinds one engine request stands for. A request for microphone and
// camera together is asked as two, in this order, and granted only if both are.
std::vector<PermissionKind> kindsOf(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    const bool audio = webkit_user_media_permission_is_for_audio_device(media);
    const bool video = webkit_user_media_permission_is_for_video_device(media);
    if (audio && video) return {PermissionKind::microphone, PermissionKind::camera};
    if (audio) return {PermissionKind::microphone};
    if (video) return {PermissionKind::camera};
    // Screen sharing has no kind of its own.
    return {PermissionKind::unknown};
  }
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return {PermissionKind::geoLocation};
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return {PermissionKind::notifications};
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return {PermissionKind::clipboardRead};
  // Device info, media keys, pointer lock, website data access: no kind of
  // the table fits, and "otherSensors" stays for sensors.
  return {PermissionKind::unknown};
}


// WebKit remembers a microphone or camera grant for the view's main frame and
// grants later requests of the same origin again without raising
// permission-request, also after a link to another page of that origin.
// Ending capture is the only public way to make it forget: it drops every
// grant of the page. It does nothing once capture has ended by itself, so a
// grant whose capture ended before the navigation still survives it (its
// next use is stopped when it starts, see onCaptureState). Called
// at commit, when the previous document is gone: nothing of the new page is
// stopped.
void forgetMediaGrants(WebKitWebView* view) {
  if (webkit_web_view_get_microphone_capture_state(view) != WEBKIT_MEDIA_CAPTURE_STATE_NONE) {
    webkit_web_view_set_microphone_capture_state(view, WEBKIT_MEDIA_CAPTURE_STATE_NONE);
  }
  if (webkit_web_view_get_camera_capture_state(view) != WEBKIT_MEDIA_CAPTURE_STATE_NONE) {
    webkit_web_view_set_camera_capture_state(view, WEBKIT_MEDIA_CAPTURE_STATE_NONE);
  }
}

gboolean onCheckAcceptCertificate(GTlsConnection*, GTlsCertificate*, GTlsCertificateFlags errors, gpointer flags) {
  *static_cast<std::uint32_t*>(flags) |= static_cast<std::uint32_t>(errors);
  // Never accepted: the check only reads why the certificate fails.
  return FALSE;
}

}  // namespace

// One look at a server's certificate. Lives until its GIO callback, which
// always comes, also after a cancel; an owner of null means nobody wants the
// answer any more (released, or a newer load started).
struct WebKitController::PendingCheck {
  WebKitController* owner = nullptr;
  GCancellable* cancellable = g_cancellable_new();
  guint timeout = 0;
  bool timedOut = false;
  std::uint32_t flags = 0;
  LoadFailure failure;
  std::uint64_t navigation = 0;

  PendingCheck() = default;
  PendingCheck(const PendingCheck&) = delete;
  PendingCheck& operator=(const PendingCheck&) = delete;
  ~PendingCheck() {
    if (timeout) g_source_remove(timeout);
    g_object_unref(cancellable);
  }
};

unsigned watchdogSeconds() {
#if VELORIN_TEST_HOOKS
  // Test builds only: the end-to-end tests wait for the watchdog, and 45 s
  // would make each such test take that long.
  if (const char* text = std::getenv("VELORIN_TEST_WATCHDOG_SECONDS")) {
    const long value = std::strtol(text, nullptr, 10);
    if (value > 0 && value < static_cast<long>(kWatchdogSeconds)) return static_cast<unsigned>(value);
  }
#endif
  return kWatchdogSeconds;
}

// ---------------------------------------------------------------- session

WebKitNetworkSession* EngineSession::get() {
  if (session_) return session_;
  // The client is en-US, whatever the desktop's locale: pages see it in
  // navigator.language and the service in Accept-Language. Set before the
  // first view, so that no process of the engine starts with another.
  const char* const languages[] = {"en-US", nullptr};
  webkit_web_context_set_preferred_languages(webkit_web_context_get_default(), languages);

  // Persistent, under the user's XDG folders, so that a login survives a
  // restart; notifications also need a persistent session.
  gchar* data = g_build_filename(g_get_user_data_dir(), "velorin-duvoru", nullptr);
  gchar* cache = g_build_filename(g_get_user_cache_dir(), "velorin-duvoru", nullptr);
  // The folder holds the user's sign-in cookies: the user's alone.
  g_mkdir_with_parents(data, 0700);
  session_ = webkit_network_session_new(data, cache);
  // A persistent session alone keeps its cookies in memory only, and each
  // start would begin signed out.
  gchar* cookies = g_build_filename(data, "cookies.sqlite", nullptr);
  webkit_cookie_manager_set_persistent_storage(webkit_network_session_get_cookie_manager(session_), cookies,
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  g_free(cookies);
  g_free(data);
  g_free(cache);
  // The default already, stated so that no later default can change it: a
  // certificate problem is a failed load, never a page.
  webkit_network_session_set_tls_errors_policy(session_, WEBKIT_TLS_ERRORS_POLICY_FAIL);
  return session_;
}

EngineSession::~EngineSession() { g_clear_object(&session_); }

// ---------------------------------------------------------------- controller

WebKitController::WebKitController(std::shared_ptr<EngineSession> session) : session_(std::move(session)) {}

WebKitController::~WebKitController() { teardown(); }

void WebKitController::connect(gpointer instance, const char* signal, GCallback callback) {
  handlers_.emplace_back(instance, g_signal_connect(instance, signal, callback, this));
}

void WebKitController::createView() {
  WebKitSettings* settings = webkit_settings_new();
  // Pages may use the microphone and camera once the user allows it in the
  // prompt; without this, getUserMedia fails before any request reaches us.
  // WebRTC stays off: capture does not need it.
  webkit_settings_set_enable_media_stream(settings, TRUE);
#if VELORIN_TEST_HOOKS
  // Test builds only: the end-to-end tests need capture devices that exist
  // on a machine without a microphone or camera.
  webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
#endif
  view_ = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", session_->get(), "settings", settings, nullptr));
  g_object_ref_sink(view_);
  g_object_unref(settings);

  connect(view_, "notify::is-loading", G_CALLBACK(onIsLoading));
  connect(view_, "load-changed", G_CALLBACK(onLoadChanged));
  connect(view_, "load-failed", G_CALLBACK(onLoadFailed));
  connect(view_, "load-failed-with-tls-errors", G_CALLBACK(onLoadFailedWithTlsErrors));
  connect(view_, "authenticate", G_CALLBACK(onAuthenticate));
  connect(view_, "create", G_CALLBACK(onCreate));
  connect(view_, "decide-policy", G_CALLBACK(onDecidePolicy));
  connect(view_, "permission-request", G_CALLBACK(onPermissionRequest));
  connect(view_, "notify::microphone-capture-state", G_CALLBACK(onCaptureState));
  connect(view_, "notify::camera-capture-state", G_CALLBACK(onCaptureState));
  connect(view_, "web-process-terminated", G_CALLBACK(onWebProcessTerminated));
  connect(view_, "map", G_CALLBACK(onFirstMap));
  mapHandler_ = handlers_.back().second;
  connect(webkit_web_view_get_back_forward_list(view_), "changed", G_CALLBACK(onHistoryChanged));
  addBrowsing();

  // Capture phase: we see the press before the page does, and never stop it.
  input_ = gtk_event_controller_legacy_new();
  gtk_event_controller_set_propagation_phase(input_, GTK_PHASE_CAPTURE);
  connect(input_, "event", G_CALLBACK(onInput));
  gtk_widget_add_controller(GTK_WIDGET(view_), input_);
}

async::Task<void> WebKitController::doInitialize() {
  co_await nextIdle();
  // A second initialise keeps the view, its page and its history.
  if (!view_ && !tornDown_) createView();
}

async::Task<void> WebKitController::doSetBackgroundColor(std::uint32_t argb) {
  co_await nextIdle();
  background_ = toRgba(argb);
  if (view_) webkit_web_view_set_background_color(view_, &*background_);
}

async::Task<void> WebKitController::doSetPopupWindowPolicy(PopupWindowPolicy policy) {
  co_await nextIdle();
  popupPolicy_ = policy;
}

async::Task<void> WebKitController::doLoadUrl(std::string url) {
  if (!view_) co_return;
  auto [accepted, completer] = async::makeCompleter<void>();
  acceptWaiters_.push_back(std::move(completer));
  if (!acceptTimeout_) {
    // Loads that never start (a same-document jump the engine handles
    // without a load) must not keep the caller waiting.
    acceptTimeout_ = g_timeout_add_seconds(
        2,
        [](gpointer data) -> gboolean {
          auto* c = static_cast<WebKitController*>(data);
          c->acceptTimeout_ = 0;
          c->acceptNavigations();
          return G_SOURCE_REMOVE;
        },
        this);
  }
  webkit_web_view_load_uri(view_, url.c_str());
  co_await accepted;
}

void WebKitController::acceptNavigations() {
  if (acceptTimeout_) g_source_remove(std::exchange(acceptTimeout_, 0U));
  auto waiters = std::exchange(acceptWaiters_, {});
  for (auto& waiter : waiters) waiter.complete();
}

async::Task<void> WebKitController::doReload() {
  if (view_) {
    // After a load that never committed, the page shown is still the one
    // before it; "Try again" means the address that failed, as in a browser
    // whose error page stands in for it.
    if (!failedUri_.empty()) {
      webkit_web_view_load_uri(view_, failedUri_.c_str());
    } else {
      webkit_web_view_reload(view_);
    }
  }
  co_await nextIdle();
}

async::Task<void> WebKitController::doGoBack() {
  if (view_ && webkit_web_view_can_go_back(view_)) webkit_web_view_go_back(view_);
  co_await nextIdle();
}

async::Task<void> WebKitController::doRelease() {
  teardown();
  co_await nextIdle();
}

void WebKitController::teardown() {
  if (tornDown_) return;
  tornDown_ = true;
  for (guint* source : {&watchdog_, &loadingIdle_, &cancelIdle_, &recoveryIdle_}) {
    if (*source) g_source_remove(std::exchange(*source, 0U));
  }
  abandonCertificateCheck();
  abandonBodyCheck();
  stopWatchingMainDocument();
  // A navigation still waiting to be accepted completes, doing nothing more.
  acceptNavigations();
  for (auto& [instance, id] : handlers_) {
    if (g_signal_handler_is_connected(instance, id)) g_signal_handler_disconnect(instance, id);
  }
  handlers_.clear();
  // Before the view goes: its downloads end with it.
  downloads_.reset();
  if (view_ && input_) gtk_widget_remove_controller(GTK_WIDGET(view_), input_);
  input_ = nullptr;
  // Requests still waiting for the prompt are refused now; their prompts may
  // still close later, and find nothing to answer.
  for (auto& [id, held] : held_) {
    webkit_permission_request_deny(held.request);
    g_object_unref(held.request);
  }
  held_.clear();
  if (view_) {
    webkit_web_view_stop_loading(view_);
    // The page ends with the controller: no script, sound or request of it
    // outlives the workspace, whoever still holds the widget.
    webkit_web_view_terminate_web_process(view_);
    g_clear_object(&view_);
  }
}

// ---------------------------------------------------------------- loading state

void WebKitController::onIsLoading(WebKitWebView* view, GParamSpec*, gpointer self) {
  auto* c = static_cast<WebKitController*>(self);
  if (webkit_web_view_is_loading(view)) {
    if (c->loadingIdle_) g_source_remove(std::exchange(c->loadingIdle_, 0U));
    c->completionHeld_ = false;
    c->emitLoadingState(LoadingState::loading);
    return;
  }
  c->acceptNavigations();
  if (c->loadingIdle_) return;
  // By the idle, load-failed and the FINISHED load event have arrived, so an
  // error is reported before "navigation completed".
  c->loadingIdle_ = g_idle_add_once(
      [](gpointer data) {
        auto* ctl = static_cast<WebKitController*>(data);
        ctl->loadingIdle_ = 0;
        // A refused redirect whose load ended without load-failed.
        if (std::exchange(ctl->redirectRefused_, false)) ctl->reportRefusedRedirect(nullptr);
        if (ctl->certificateCheck_ || ctl->bodyCheck_) {
          ctl->completionHeld_ = true;
          return;
        }
        ctl->emitLoadingState(LoadingState::navigationCompleted);
      },
      c);
}

void WebKitController::onHistoryChanged(WebKitBackForwardList*, WebKitBackForwardListItem*, gpointer, gpointer self) {
  auto* c = static_cast<WebKitController*>(self);
  if (!c->view_) return;
  c->emitHistoryChanged(webkit_web_view_can_go_back(c->view_), webkit_web_view_can_go_forward(c->view_));
}

// ---------------------------------------------------------------- load errors

void WebKitController::startWatchdog() {
  stopWatchdog();
  watchdogStopped_ = false;
  watchdog_ = g_timeout_add_seconds(
      watchdogSeconds(),
      [](gpointer data) -> gboolean {
        auto* c = static_cast<WebKitController*>(data);
        c->watchdog_ = 0;
        // A load that ended meanwhile has nothing to stop, and a later
        // failure must not be taken for this one.
        if (!c->view_ || !webkit_web_view_is_loading(c->view_)) return G_SOURCE_REMOVE;
        c->watchdogStopped_ = true;
        // The engine itself never gives up on a server that accepts and says
        // nothing; stopping makes it report a cancellation that we read as a timeout.
        if (c->view_) webkit_web_view_stop_loading(c->view_);
        return G_SOURCE_REMOVE;
      },
      this);
}

void WebKitController::stopWatchdog() {
  if (watchdog_) g_source_remove(std::exchange(watchdog_, 0U));
}

// A server that sends the start of a page and then trickles the rest, a
// byte now and then, keeps the engine loading for as long as it likes, with
// an empty page and the bar. The document itself is what the user waits
// for; pictures and scripts of a page that has arrived are not.
void WebKitController::watchMainDocument(WebKitWebView* view) {
  stopWatchingMainDocument();
  WebKitWebResource* document = webkit_web_view_get_main_resource(view);
  if (!document) return;
  mainDocument_ = WEBKIT_WEB_RESOURCE(g_object_ref(document));
  mainDocumentHandler_ = g_signal_connect(document, "finished", G_CALLBACK(onMainDocumentFinished), this);
  startWatchdog();
}

void WebKitController::stopWatchingMainDocument() {
  if (!mainDocument_) return;
  g_signal_handler_disconnect(mainDocument_, std::exchange(mainDocumentHandler_, 0UL));
  g_clear_object(&mainDocument_);
}

void WebKitController::onMainDocumentFinished(WebKitWebResource*, gpointer self) {
  auto* c = static_cast<WebKitController*>(self);
  c->stopWatchingMainDocument();
  c->stopWatchdog();
}

void WebKitController::onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  auto* c = static_cast<WebKitController*>(self);
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      // A cancellation still waiting for its verdict was this new load taking over.
      if (c->cancelIdle_) {
        g_source_remove(std::exchange(c->cancelIdle_, 0U));
        c->pendingCancel_.reset();
      }
      c->abandonCertificateCheck();
      c->abandonBodyCheck();
      c->loadFailed_ = false;
      c->completionHeld_ = false;
      c->provisional_ = true;
      c->redirectRefused_ = false;
      c->stopWatchingMainDocument();
      c->acceptNavigations();
      // For a link the view's address is still the old page's here; the
      // policy decision just before named the new one.
      c->startedUri_ = c->decidedUri_.empty() ? uriOf(view) : std::exchange(c->decidedUri_, {});
      c->loadNavigation_ = c->navigations_;
      c->tlsFlags_ = 0;
      c->authentication_ = CancelledAuthentication::none;
      c->redirected_ = false;
      c->startWatchdog();
      break;
    case WEBKIT_LOAD_REDIRECTED:
      c->redirected_ = true;
      c->startedUri_ = uriOf(view);
      c->startWatchdog();
      break;
    case WEBKIT_LOAD_COMMITTED: {
      c->stopWatchdog();
      c->provisional_ = false;
      c->redirectRefused_ = false;
      forgetMediaGrants(view);
      // Nothing the previous document was allowed carries over.
      c->microphone_.allowed = false;
      c->camera_.allowed = false;
      const std::string committed = uriOf(view);
      c->committedUri_ = committed;
      if (committed == "about:blank" && !c->startedUri_.empty() && c->startedUri_ != "about:blank") {
        // The engine refuses some ports by committing about:blank in place
        // of the address, without load-failed.
        c->failedUri_ = c->startedUri_;
        c->emitLoadError(WebErrorStatus::cannotConnect);
      } else if (c->authentication_ == CancelledAuthentication::none && mainResponseStatus(view) == 407) {
        // A proxy-authentication challenge that reached the page without
        // an authenticate signal (the engine only raises one for a
        // configured proxy): there is no credential to give either way.
        c->failedUri_ = committed;
        LoadFailure failure;
        failure.authentication = CancelledAuthentication::proxy;
        c->reportFailure(failure);
      } else if (c->authentication_ != CancelledAuthentication::none) {
        // The engine shows the 401/407 response body once authentication
        // was cancelled; for the workspace it is a failed load.
        LoadFailure failure;
        failure.authentication = std::exchange(c->authentication_, CancelledAuthentication::none);
        c->failedUri_ = committed;
        c->reportFailure(failure);
      } else {
        c->failedUri_.clear();
        c->watchMainDocument(view);
      }
      break;
    }
    case WEBKIT_LOAD_FINISHED:
      c->stopWatchdog();
      c->stopWatchingMainDocument();
      c->provisional_ = false;
      // A load already reported as failed needs no second look.
      if (!c->loadFailed_ && c->failedUri_.empty()) c->startBodyCheck(view);
      break;
  }
}

gboolean WebKitController::onLoadFailedWithTlsErrors(WebKitWebView*, gchar*, GTlsCertificate*,
                                                     GTlsCertificateFlags errors, gpointer self) {
  static_cast<WebKitController*>(self)->tlsFlags_ = static_cast<std::uint32_t>(errors);
  // Not handled here: load-failed follows, and is where the status is reported.
  return FALSE;
}

gboolean WebKitController::onAuthenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer self) {
  auto* c = static_cast<WebKitController*>(self);
  const auto scheme = webkit_authentication_request_get_scheme(request);
  if (scheme == WEBKIT_AUTHENTICATION_SCHEME_CLIENT_CERTIFICATE_REQUESTED ||
      scheme == WEBKIT_AUTHENTICATION_SCHEME_CLIENT_CERTIFICATE_PIN_REQUESTED) {
    c->authentication_ = CancelledAuthentication::clientCertificate;
  } else if (webkit_authentication_request_is_for_proxy(request)) {
    c->authentication_ = CancelledAuthentication::proxy;
  } else {
    c->authentication_ = CancelledAuthentication::server;
  }
  // The client has no credential dialog and stores no password.
  webkit_authentication_request_cancel(request);
  return TRUE;
}

gboolean WebKitController::onLoadFailed(WebKitWebView*, WebKitLoadEvent event, gchar* uri, GError* error,
                                        gpointer self) {
  auto* c = static_cast<WebKitController*>(self);
  const std::string_view domain = error ? g_quark_to_string(error->domain) : "";
  const bool ioCancelled = error && domain == kGioErrorDomain && error->code == G_IO_ERROR_CANCELLED;
  const bool cancellation =
      ioCancelled || (error && domain == kWebKitNetworkErrorDomain && error->code == WEBKIT_NETWORK_ERROR_CANCELLED);
  // A newer navigation has been decided since this load started: it took
  // over, and the facts gathered so far belong to it.
  if (cancellation && c->navigations_ != c->loadNavigation_) return TRUE;
  c->stopWatchingMainDocument();
  c->provisional_ = false;
  if (std::exchange(c->redirectRefused_, false) && event != WEBKIT_LOAD_COMMITTED) {
    c->reportRefusedRedirect(uri);
    return TRUE;
  }
  c->loadFailed_ = true;
  c->stopWatchdog();
  c->acceptNavigations();
  LoadFailure failure;
  failure.domain = domain;
  failure.code = error ? error->code : 0;
  failure.tlsFlags = std::exchange(c->tlsFlags_, 0U);
  failure.authentication = std::exchange(c->authentication_, CancelledAuthentication::none);
  failure.watchdogStopped = std::exchange(c->watchdogStopped_, false);
  failure.redirected = c->redirected_;
  if (event != WEBKIT_LOAD_COMMITTED && uri) c->failedUri_ = uri;

  if (cancellation && !failure.watchdogStopped && failure.authentication == CancelledAuthentication::none &&
      failure.tlsFlags == 0) {
    // A stop and a superseded load both end in WebKit's own cancellation.
    // The g-io one also comes, now and then, for a load to a server with a
    // bad certificate, without load-failed-with-tls-errors: before calling
    // it a stop, look at the certificate ourselves. Once committed, the
    // certificate was accepted and there is nothing to look at.
    if (ioCancelled && event != WEBKIT_LOAD_COMMITTED && uri && c->startCertificateCheck(uri, failure)) return TRUE;
    // Either a stop (the page's window.stop()) or a newer navigation whose
    // policy decision reaches us just after this: give it a moment before
    // calling it a stop.
    c->awaitSupersede(failure, c->navigations_);
  } else {
    c->reportFailure(failure);
  }
  // TRUE: no built-in error page, which would also add a history entry.
  return TRUE;
}

void WebKitController::reportRefusedRedirect(const char* uri) {
  loadFailed_ = true;
  stopWatchdog();
  acceptNavigations();
  watchdogStopped_ = false;
  tlsFlags_ = 0;
  authentication_ = CancelledAuthentication::none;
  // "Try again" asks for the address the user wanted; it is for the
  // server to stop sending the client where it may not go.
  failedUri_ = !startedUri_.empty() ? startedUri_ : (uri ? uri : "");
  // The page the user asked for cannot be shown: its server sent the client
  // off to an address no page may open (a local file, plain http).
  emitLoadError(WebErrorStatus::redirectFailed);
}

void WebKitController::awaitSupersede(LoadFailure failure, std::uint64_t navigation) {
  pendingCancel_ = failure;
  pendingCancelNavigation_ = navigation;
  if (cancelIdle_) g_source_remove(cancelIdle_);
  cancelIdle_ = g_timeout_add_once(
      kSupersedeGraceMs,
      [](gpointer data) {
        auto* ctl = static_cast<WebKitController*>(data);
        ctl->cancelIdle_ = 0;
        auto pending = std::exchange(ctl->pendingCancel_, std::nullopt);
        if (!pending) return;
        pending->superseded = ctl->navigations_ != ctl->pendingCancelNavigation_;
        ctl->reportFailure(*pending);
      },
      this);
}

void WebKitController::reportFailure(LoadFailure failure) {
  if (auto status = mapLoadFailure(failure)) emitLoadError(*status);
}

bool WebKitController::startCertificateCheck(const char* uri, LoadFailure failure) {
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return false;
  const char* scheme = g_uri_get_scheme(parsed);
  const char* host = g_uri_get_host(parsed);
  if (!scheme || g_ascii_strcasecmp(scheme, "https") != 0 || !host || !*host) {
    g_uri_unref(parsed);
    return false;
  }
  const int port = g_uri_get_port(parsed);
  // The host without brackets for IPv6; it is also the TLS server identity
  // (SNI and the name checked), as the socket client takes it from here.
  GSocketConnectable* address = g_network_address_new(host, port > 0 ? static_cast<guint16>(port) : 443U);
  g_uri_unref(parsed);

  abandonCertificateCheck();
  auto* check = new PendingCheck;
  check->owner = this;
  check->failure = failure;
  check->navigation = navigations_;
  certificateCheck_ = check;

  // A plain client with the system proxy and the default CA database, which
  // is also the one the engine's glib-networking validates with, so its
  // flags are the ones the engine lost. Nothing here is ever accepted: the
  // handshake fails at the first certificate problem and no request is sent.
  GSocketClient* client = g_socket_client_new();
  g_socket_client_set_tls(client, TRUE);
  g_socket_client_set_timeout(client, kCertificateCheckSeconds);
  g_signal_connect(client, "event",
                   G_CALLBACK(+[](GSocketClient*, GSocketClientEvent event, GSocketConnectable*, GIOStream* connection,
                                  gpointer flags) {
                     if (event != G_SOCKET_CLIENT_TLS_HANDSHAKING || !G_IS_TLS_CONNECTION(connection)) return;
                     g_signal_connect(connection, "accept-certificate", G_CALLBACK(onCheckAcceptCertificate), flags);
                   }),
                   &check->flags);
  // The socket timeout covers each read and write, not name resolution nor
  // a server that trickles: this bounds the whole check.
  check->timeout = g_timeout_add_seconds(
      kCertificateCheckSeconds,
      [](gpointer data) -> gboolean {
        auto* pending = static_cast<PendingCheck*>(data);
        pending->timeout = 0;
        pending->timedOut = true;
        g_cancellable_cancel(pending->cancellable);
        return G_SOURCE_REMOVE;
      },
      check);
  g_socket_client_connect_async(client, address, check->cancellable, onCheckConnected, check);
  // The operation holds both while it runs.
  g_object_unref(address);
  g_object_unref(client);
  return true;
}

void WebKitController::onCheckConnected(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingCheck> check(static_cast<PendingCheck*>(data));
  GError* error = nullptr;
  GSocketConnection* connection = g_socket_client_connect_finish(G_SOCKET_CLIENT(source), result, &error);
  if (connection) {
    // A certificate without problems: the connection was only for reading it.
    g_io_stream_close_async(G_IO_STREAM(connection), G_PRIORITY_DEFAULT, nullptr, nullptr, nullptr);
    g_object_unref(connection);
  }
  CertificateCheck found;
  found.tlsFlags = check->flags;
  if (error && found.tlsFlags == 0) {
    if (check->timedOut) {
      found.domain = kGioErrorDomain;
      found.code = G_IO_ERROR_TIMED_OUT;
    } else {
      found.domain = g_quark_to_string(error->domain);
      found.code = error->code;
    }
  }
  g_clear_error(&error);
  WebKitController* c = check->owner;
  if (!c || c->tornDown_) return;
  c->certificateCheck_ = nullptr;
  check->failure.certificateCheck = found;
  c->finishCertificateCheck(check->failure, check->navigation);
}

void WebKitController::finishCertificateCheck(LoadFailure failure, std::uint64_t navigation) {
  const auto& found = *failure.certificateCheck;
  if (found.tlsFlags == 0 && found.domain.empty()) {
    // No certificate problem: the cancellation is what the engine said it is.
    awaitSupersede(failure, navigation);
  } else {
    failure.superseded = navigations_ != navigation;
    reportFailure(failure);
  }
  if (std::exchange(completionHeld_, false)) emitLoadingState(LoadingState::navigationCompleted);
}

void WebKitController::abandonCertificateCheck() {
  if (!certificateCheck_) return;
  auto* check = std::exchange(certificateCheck_, nullptr);
  check->owner = nullptr;
  g_cancellable_cancel(check->cancellable);
}

gboolean WebKitController::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                          WebKitPolicyDecisionType type, gpointer self) {
  auto* c = static_cast<WebKitController*>(self);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) c->noteFrameResponse(WEBKIT_RESPONSE_POLICY_DECISION(decision));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    // Ignored here, so no window is asked for: nothing loads, nothing fails.
    if (c->routeOutside(decision, action, NavigationPath::newWindow)) return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const bool redirect = action && webkit_navigation_action_is_redirect(action);
    if (c->routeOutside(decision, action, redirect ? NavigationPath::redirect : NavigationPath::link)) {
      // A refused link is no navigation of the view. A refused redirect
      // ends the load it belongs to, and if that is the page's own load in
      // progress, the user is told rather than left on a blank page.
      if (redirect && c->provisional_) c->redirectRefused_ = true;
      return TRUE;
    }
    WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    c->decidedUri_ = uri ? uri : "";
    ++c->navigations_;
  }
  // Only watched: the engine's own decision stands.
  return FALSE;
}

// ---------------------------------------------------------------- body length

struct WebKitController::PendingBodyCheck {
  WebKitController* owner = nullptr;
  GCancellable* cancellable = g_cancellable_new();
  goffset promised = 0;

  PendingBodyCheck() = default;
  PendingBodyCheck(const PendingBodyCheck&) = delete;
  PendingBodyCheck& operator=(const PendingBodyCheck&) = delete;
  ~PendingBodyCheck() { g_object_unref(cancellable); }
};

void WebKitController::startBodyCheck(WebKitWebView* view) {
  abandonBodyCheck();
  WebKitWebResource* resource = webkit_web_view_get_main_resource(view);
  WebKitURIResponse* response = resource ? webkit_web_resource_get_response(resource) : nullptr;
  SoupMessageHeaders* headers = response ? webkit_uri_response_get_http_headers(response) : nullptr;
  if (!headers || soup_message_headers_get_encoding(headers) != SOUP_ENCODING_CONTENT_LENGTH) return;
  // A coded body reaches the page decoded, and its length says nothing
  // about the length that was promised.
  const char* coding = soup_message_headers_get_one(headers, "Content-Encoding");
  if (coding && g_ascii_strcasecmp(coding, "identity") != 0) return;
  const goffset promised = soup_message_headers_get_content_length(headers);
  if (promised <= 0) return;
  auto* check = new PendingBodyCheck;
  check->owner = this;
  check->promised = promised;
  bodyCheck_ = check;
  webkit_web_resource_get_data(resource, check->cancellable, onBodyData, check);
}

void WebKitController::onBodyData(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingBodyCheck> check(static_cast<PendingBodyCheck*>(data));
  gsize length = 0;
  GError* error = nullptr;
  g_free(webkit_web_resource_get_data_finish(WEBKIT_WEB_RESOURCE(source), result, &length, &error));
  // Without the data (cancelled, or the page's process is gone) there is
  // nothing to judge.
  const bool known = error == nullptr;
  g_clear_error(&error);
  WebKitController* c = check->owner;
  if (!c || c->tornDown_) return;
  c->bodyCheck_ = nullptr;
  if (known && static_cast<goffset>(length) < check->promised) {
    // What the engine says when it does see the cut: "connection
    // terminated unexpectedly".
    LoadFailure failure;
    failure.domain = kGioErrorDomain;
    failure.code = G_IO_ERROR_PARTIAL_INPUT;
    c->reportFailure(failure);
  }
  if (std::exchange(c->completionHeld_, false)) c->emitLoadingState(LoadingState::navigationCompleted);
}

void WebKitController::abandonBodyCheck() {
  if (!bodyCheck_) return;
  auto* check = std::exchange(bodyCheck_, nullptr);
  check->owner = nullptr;
  g_cancellable_cancel(check->cancellable);
}

// ---------------------------------------------------------------- web process

void WebKitController::onWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                              gpointer self) {
  // Only our own release ends it on purpose, and by then this handler is gone.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  auto* c = static_cast<WebKitController*>(self);
  // The load in flight, if any, died with the process: nothing of it is
  // waited for any more.
  c->stopWatchdog();
  c->stopWatchingMainDocument();
  c->acceptNavigations();
  // A dead process leaves the view blank and deaf to input until a load
  // starts a new one. Without an address there is nothing to reload.
  if (c->crashes_.onProcessGone(g_get_monotonic_time()) == CrashRecovery::Action::reload && !uriOf(view).empty()) {
    // From the main loop, not inside the engine's own notice of the death.
    if (!c->recoveryIdle_) {
      c->recoveryIdle_ = g_idle_add_once(
          [](gpointer data) {
            auto* ctl = static_cast<WebKitController*>(data);
            ctl->recoveryIdle_ = 0;
            if (ctl->view_) webkit_web_view_reload(ctl->view_);
          },
          c);
    }
    return;
  }
  c->emitLoadError(kWebProcessGoneStatus);
}

// ---------------------------------------------------------------- pop-ups

GtkWidget* WebKitController::onCreate(WebKitWebView* view, WebKitNavigationAction* action, gpointer self) {
  auto* c = static_cast<WebKitController*>(self);
  if (c->popupPolicy_ == PopupWindowPolicy::deny) return nullptr;
  // There is one window: both "same window" and "allow" open the page here.
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  // A copy: each webkit_uri_request_get_uri() frees the string it gave before.
  const std::string uri = request && webkit_uri_request_get_uri(request) ? webkit_uri_request_get_uri(request) : "";
  // window.open('') asks for an empty window; there is nothing to load.
  if (uri.empty() || uri == "about:blank") return nullptr;
  // Loaded by us, so none of the engine's rules for the page's own
  // navigations applies: the link policy is the only gate. A link with a
  // target was decided on already (decide-policy), but window.open comes
  // straight here.
  switch (c->route(action, NavigationPath::newWindow)) {
    case LinkRoute::view:
      webkit_web_view_load_request(view, request);
      break;
    case LinkRoute::desktop:
      c->openOnDesktop(uri.c_str());
      break;
    case LinkRoute::ignore:
      break;
  }
  return nullptr;
}

// ---------------------------------------------------------------- permissions

gboolean WebKitController::onInput(GtkEventControllerLegacy*, GdkEvent* event, gpointer self) {
  switch (gdk_event_get_event_type(event)) {
    case GDK_BUTTON_PRESS:
    case GDK_KEY_PRESS:
    case GDK_TOUCH_BEGIN:
      static_cast<WebKitController*>(self)->lastInputUs_ = g_get_monotonic_time();
      break;
    default:
      break;
  }
  return GDK_EVENT_PROPAGATE;
}

void WebKitController::onFirstMap(GtkWidget* widget, gpointer self) {
  auto* c = static_cast<WebKitController*>(self);
  // Once: later maps (the panel coming and going) must not steal the focus
  // that the client's own controls were given.
  std::erase_if(c->handlers_, [&](const auto& h) {
    if (h.first != widget || h.second != c->mapHandler_) return false;
    g_signal_handler_disconnect(widget, h.second);
    return true;
  });
  c->mapHandler_ = 0;
  // The page takes the keyboard at start, as in a browser.
  gtk_widget_grab_focus(widget);
}

bool WebKitController::recentInput() const {
  return lastInputUs_ != 0 && g_get_monotonic_time() - lastInputUs_ <= kUserActivationUs;
}

gboolean WebKitController::onPermissionRequest(WebKitWebView*, WebKitPermissionRequest* request, gpointer self) {
  auto* c = static_cast<WebKitController*>(self);
  const auto id = c->nextRequestId_++;
  auto kinds = kindsOf(request);
  if (c->mayComeFromForeignFrame(kinds)) {
    webkit_permission_request_deny(request);
    return TRUE;
  }
  // Held until the workspace answers; a prompt may stay open for long.
  c->held_[id] = HeldRequest{WEBKIT_PERMISSION_REQUEST(g_object_ref(request))};
  // The committed page, not the view's address: while a load is under way
  // that address names the page to come, and the page that asks is still
  // the one being left.
  async::detach(c->answerPermission(id, std::move(kinds), c->committedUri_, c->recentInput()));
  return TRUE;
}

// WebKit keeps every microphone and camera grant of the page
// (UserMediaPermissionRequestManagerProxy's granted requests) and hands the
// device to later requests of the same frame and origin by itself, without
// permission-request, until capture is stopped through the view or the
// page goes to another origin. Stopping is the only public way to make it
// forget, and it ends the page's capture as well, so a grant is left alone
// while the capture it started runs. What is seen is a capture that starts
// with no "Allow" of ours behind it: a grant the engine gave again. It is
// stopped at once, which drops the engine's grants, so that the page's next
// request is asked about again. While a capture runs (and for the engine's
// three seconds of reporting after its end) further requests of the same
// device are given it without a sign that could be seen here.
void WebKitController::onCaptureState(WebKitWebView* view, GParamSpec*, gpointer self) {
  auto* c = static_cast<WebKitController*>(self);
  const auto check = [view](CaptureDevice& device, WebKitMediaCaptureState state,
                            void (*stop)(WebKitWebView*, WebKitMediaCaptureState)) {
    const bool started = device.state == WEBKIT_MEDIA_CAPTURE_STATE_NONE && state != WEBKIT_MEDIA_CAPTURE_STATE_NONE;
    device.state = state;
    if (state == WEBKIT_MEDIA_CAPTURE_STATE_NONE) {
      // An "Allow" whose capture never started is not kept for a later one.
      device.allowed = false;
    } else if (started && !std::exchange(device.allowed, false)) {
      stop(view, WEBKIT_MEDIA_CAPTURE_STATE_NONE);
    }
  };
  check(c->microphone_, webkit_web_view_get_microphone_capture_state(view),
        webkit_web_view_set_microphone_capture_state);
  check(c->camera_, webkit_web_view_get_camera_capture_state(view), webkit_web_view_set_camera_capture_state);
}

void WebKitController::noteFrameResponse(WebKitResponsePolicyDecision* decision) {
  // Every frame's document passes here, whatever origin it comes from;
  // subresources do not.
  if (webkit_response_policy_decision_is_main_frame_main_resource(decision)) return;
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
  const char* uri = response ? webkit_uri_response_get_uri(response) : nullptr;
  std::string_view address = uri ? uri : "";
  // about:blank and about:srcdoc take the origin of the frame that made them.
  if (address.starts_with("about:")) return;
  // A blob: document has the origin of the page that made the blob.
  if (address.starts_with("blob:")) address.remove_prefix(5);
  // data: documents and anything unreadable count as foreign.
  if (!sameOrigin(address, committedUri_)) foreignFramed_.insert(committedUri_);
}

bool WebKitController::mayComeFromForeignFrame(const std::vector<PermissionKind>& kinds) const {
  if (!foreignFramed_.contains(committedUri_)) return false;
  // The engine itself refuses microphone, camera, location and
  // notifications to a frame of another origin (Permissions Policy, and
  // its own rule for notifications) unless the page's allow= attribute
  // delegates them: such a request that reaches us comes from the page or
  // from a frame the page chose to trust. Clipboard read and the rest have
  // no such rule, and nothing says which frame asked: refused.
  return std::ranges::any_of(kinds, [](PermissionKind kind) {
    switch (kind) {
      case PermissionKind::microphone:
      case PermissionKind::camera:
      case PermissionKind::geoLocation:
      case PermissionKind::notifications:
        return false;
      default:
        return true;
    }
  });
}

async::Task<void> WebKitController::answerPermission(std::uint64_t id, std::vector<PermissionKind> kinds,
                                                  std::string address, bool userInitiated) {
  auto self = std::static_pointer_cast<WebKitController>(shared_from_this());
  auto verdict = PermissionDecision::allow;
  for (PermissionKind kind : kinds) {
    // Named, not a temporary inside the co_await: GCC 12 destroys such
    // temporaries twice.
    auto pending = handlePermissionRequest(PermissionRequest{address, kind, userInitiated});
    verdict = co_await pending;
    if (tornDown_) co_return;  // teardown has refused it already
    if (verdict != PermissionDecision::allow) break;
  }
  auto it = held_.find(id);
  if (it == held_.end()) co_return;
  WebKitPermissionRequest* request = it->second.request;
  held_.erase(it);
  if (verdict == PermissionDecision::allow) {
    if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) ++geolocationAllowed_;
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
      for (PermissionKind kind : kinds) {
        if (kind == PermissionKind::microphone) microphone_.allowed = true;
        if (kind == PermissionKind::camera) camera_.allowed = true;
      }
    }
    webkit_permission_request_allow(request);
  } else if (verdict == PermissionDecision::deny) {
    webkit_permission_request_deny(request);
  }
  // Unanswered (no decision), the last reference going away is the engine's
  // own default.
  g_object_unref(request);
}

}  // namespace vd::webview::webkit
