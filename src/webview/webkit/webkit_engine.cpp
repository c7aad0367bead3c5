#include "webview/webkit/webkit_engine.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <utility>

#include "async/next_turn.h"
#include "webview/webkit/notification_presenter.h"

namespace vd::webview::webkit {

namespace {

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

}  // namespace

// ---------------------------------------------------------------- session

WebKitNetworkSession* EngineSession::get() {
  if (session_) return session_.get();
  // The client is en-US, whatever the desktop's locale: pages see it in
  // navigator.language and the service in Accept-Language. Set before the
  // first view, so that no process of the engine starts with another.
  const char* const languages[] = {"en-US", nullptr};
  webkit_web_context_set_preferred_languages(webkit_web_context_get_default(), languages);

  // Persistent, under the user's XDG folders, so that a login survives a
  // restart; notifications also need a persistent session.
  const gobj::String data(g_build_filename(g_get_user_data_dir(), "velorin-duvoru", nullptr));
  const gobj::String cache(g_build_filename(g_get_user_cache_dir(), "velorin-duvoru", nullptr));
  // The folder holds the user's sign-in cookies: the user's alone.
  g_mkdir_with_parents(data.get(), 0700);
  session_ = gobj::adopt(webkit_network_session_new(data.get(), cache.get()));
  // A persistent session alone keeps its cookies in memory only, and each
  // start would begin signed out.
  const gobj::String cookies(g_build_filename(data.get(), "cookies.sqlite", nullptr));
  webkit_cookie_manager_set_persistent_storage(webkit_network_session_get_cookie_manager(session_.get()),
                                               cookies.get(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  // The default already, stated so that no later default can change it: a
  // certificate problem is a failed load, never a page.
  webkit_network_session_set_tls_errors_policy(session_.get(), WEBKIT_TLS_ERRORS_POLICY_FAIL);
  return session_.get();
}

void EngineSession::checkSpelling() {
  if (spelling_) return;
  spelling_ = true;
  // Spelling is checked in the client's language as the user types, with
  // suggestions in the context menu. The dictionary (hunspell-en-us) is a
  // dependency of the package; the engine names it with an underscore.
  const char* const dictionaries[] = {"en_US", nullptr};
  webkit_web_context_set_spell_checking_enabled(webkit_web_context_get_default(), TRUE);
  webkit_web_context_set_spell_checking_languages(webkit_web_context_get_default(), dictionaries);
}

// ---------------------------------------------------------------- engine

WebKitEngine::WebKitEngine(std::shared_ptr<EngineSession> session, async::RunLoop& loop)
    : session_(std::move(session)),
      loop_(loop),
      certificates_([this](CertificateCheck found) { loads_.certificateChecked(found); }),
      loads_(timers_, loop, *this, webKitLoadErrors(), clientLoadDurations()),
      permissions_([this](PermissionRequest request) { return askPermission(sink(), std::move(request)); }) {}

WebKitEngine::~WebKitEngine() { teardown(); }

void WebKitEngine::connect(gpointer instance, const char* signal, GCallback callback) {
  handlers_.emplace_back(instance, g_signal_connect(instance, signal, callback, this));
}

void WebKitEngine::createView() {
  auto settings = gobj::adopt(webkit_settings_new());
  // Pages may use the microphone and camera once the user allows it in the
  // prompt; without this, getUserMedia fails before any request reaches us.
  // WebRTC stays off: capture does not need it.
  webkit_settings_set_enable_media_stream(settings.get(), TRUE);
  // Painted on the CPU, a page shows sooner without the compositor, which
  // would then put the painted tiles together through GL emulated on the
  // CPU as well: a heavy page loaded in 0.79 x the time, its web process 95
  // MiB smaller, and the window kept its frame rate while the page appeared.
  if (!session_->options().compositing) {
    webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
#if VELORIN_TEST_HOOKS
  // Test builds only: the end-to-end tests need capture devices that exist
  // on a machine without a microphone or camera.
  webkit_settings_set_enable_mock_capture_devices(settings.get(), TRUE);
#endif
  view_ = gobj::retain(WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", session_->get(),
                                                    "settings", settings.get(), nullptr)));
  WebKitWebView* view = view_.get();

  connect(view, "notify::is-loading", G_CALLBACK(onIsLoading));
  connect(view, "load-changed", G_CALLBACK(onLoadChanged));
  connect(view, "load-failed", G_CALLBACK(onLoadFailed));
  connect(view, "load-failed-with-tls-errors", G_CALLBACK(onLoadFailedWithTlsErrors));
  connect(view, "authenticate", G_CALLBACK(onAuthenticate));
  connect(view, "create", G_CALLBACK(onCreate));
  connect(view, "decide-policy", G_CALLBACK(onDecidePolicy));
  connect(view, "permission-request", G_CALLBACK(onPermissionRequest));
  connect(view, "notify::microphone-capture-state", G_CALLBACK(onCaptureState));
  connect(view, "notify::camera-capture-state", G_CALLBACK(onCaptureState));
  connect(view, "web-process-terminated", G_CALLBACK(onWebProcessTerminated));
  connect(view, "map", G_CALLBACK(onFirstMap));
  mapHandler_ = handlers_.back().second;
  connect(webkit_web_view_get_back_forward_list(view), "changed", G_CALLBACK(onHistoryChanged));
  addBrowsing();
  addPageTools();

  // Capture phase: we see the press before the page does, and never stop it.
  input_ = gobj::adopt(gtk_event_controller_legacy_new());
  gtk_event_controller_set_propagation_phase(input_.get(), GTK_PHASE_CAPTURE);
  connect(input_.get(), "event", G_CALLBACK(onInput));
  // The widget takes a reference of its own.
  gtk_widget_add_controller(GTK_WIDGET(view), gobj::Ref(input_).release());
}

async::Task<PermissionDecision> WebKitEngine::askPermission(std::shared_ptr<EngineSink> sink,
                                                           PermissionRequest request) {
  if (!sink) co_return PermissionDecision::none;
  // Named, not a temporary inside the co_await: GCC 12 destroys such
  // temporaries twice.
  auto pending = sink->permissionRequested(std::move(request));
  co_return co_await pending;
}

async::Task<bool> WebKitEngine::askToSave(std::shared_ptr<EngineSink> sink, DownloadApproval request) {
  if (!sink) co_return false;
  auto pending = sink->downloadApproval(std::move(request));
  co_return co_await pending;
}

async::Task<void> WebKitEngine::initialize() {
  auto self = std::static_pointer_cast<WebKitEngine>(shared_from_this());
  co_await async::nextTurn(loop_);
  // A second initialise keeps the view, its page and its history.
  if (!view_ && !tornDown_) createView();
}

async::Task<void> WebKitEngine::setBackgroundColor(std::uint32_t argb) {
  auto self = std::static_pointer_cast<WebKitEngine>(shared_from_this());
  co_await async::nextTurn(loop_);
  background_ = toRgba(argb);
  if (view_) webkit_web_view_set_background_color(view_.get(), &*background_);
}

async::Task<void> WebKitEngine::setPopupWindowPolicy(PopupWindowPolicy policy) {
  auto self = std::static_pointer_cast<WebKitEngine>(shared_from_this());
  co_await async::nextTurn(loop_);
  popupPolicy_ = policy;
}

async::Task<void> WebKitEngine::loadUrl(std::string url) {
  if (!view_) co_return;
  auto accepted = loads_.expectLoad();
  webkit_web_view_load_uri(view_.get(), url.c_str());
  // While the engine starts the page's processes and sends its request.
  session_->checkSpelling();
  co_await accepted;
}

async::Task<void> WebKitEngine::reload() {
  if (view_) {
    // After a load that never committed, the page shown is still the one
    // before it; "Try again" means the address that failed, as in a browser
    // whose error page stands in for it.
    if (const auto failed = loads_.retryAddress(); !failed.empty()) {
      webkit_web_view_load_uri(view_.get(), failed.c_str());
    } else {
      recover();
    }
  }
  co_await async::nextTurn(loop_);
}

async::Task<void> WebKitEngine::goBack() {
  if (view_ && webkit_web_view_can_go_back(view_.get())) webkit_web_view_go_back(view_.get());
  co_await async::nextTurn(loop_);
}

async::Task<void> WebKitEngine::release() {
  teardown();
  co_await async::nextTurn(loop_);
}

void WebKitEngine::teardown() {
  if (tornDown_) return;
  tornDown_ = true;
  if (recoveryIdle_) g_source_remove(std::exchange(recoveryIdle_, 0U));
  loads_.stop();
  for (auto& [instance, id] : handlers_) {
    if (g_signal_handler_is_connected(instance, id)) g_signal_handler_disconnect(instance, id);
  }
  handlers_.clear();
  // Before the view goes: its downloads and notifications end with it.
  downloads_.reset();
  notifications_.reset();
  if (view_ && input_) gtk_widget_remove_controller(GTK_WIDGET(view_.get()), input_.get());
  input_.reset();
  permissions_.close();
  if (view_) {
    webkit_web_view_stop_loading(view_.get());
    // The page ends with the engine: no script, sound or request of it
    // outlives the workspace, whoever still holds the widget.
    webkit_web_view_terminate_web_process(view_.get());
    view_.reset();
  }
}

// ---------------------------------------------------------------- the load tracker's port

bool WebKitEngine::viewIsLoading() { return view_ && webkit_web_view_is_loading(view_.get()); }

void WebKitEngine::stopLoading() {
  if (view_) webkit_web_view_stop_loading(view_.get());
}

bool WebKitEngine::watchMainDocument() {
  WebKitWebResource* document = view_ ? webkit_web_view_get_main_resource(view_.get()) : nullptr;
  if (!document) return false;
  mainDocument_ = gobj::retain(document);
  mainDocumentHandler_ = g_signal_connect(document, "finished", G_CALLBACK(onMainDocumentFinished), this);
  return true;
}

void WebKitEngine::stopWatchingMainDocument() {
  if (!mainDocument_) return;
  g_signal_handler_disconnect(mainDocument_.get(), std::exchange(mainDocumentHandler_, 0UL));
  mainDocument_.reset();
}

void WebKitEngine::onMainDocumentFinished(WebKitWebResource*, gpointer self) {
  static_cast<WebKitEngine*>(self)->loads_.mainDocumentArrived();
}

struct WebKitEngine::PendingBodyCheck {
  WebKitEngine* owner = nullptr;
  gobj::Ref<GCancellable> cancellable = gobj::adopt(g_cancellable_new());
  goffset promised = 0;
};

bool WebKitEngine::startBodyCheck() {
  abandonBodyCheck();
  WebKitWebResource* resource = view_ ? webkit_web_view_get_main_resource(view_.get()) : nullptr;
  WebKitURIResponse* response = resource ? webkit_web_resource_get_response(resource) : nullptr;
  SoupMessageHeaders* headers = response ? webkit_uri_response_get_http_headers(response) : nullptr;
  if (!headers || soup_message_headers_get_encoding(headers) != SOUP_ENCODING_CONTENT_LENGTH) return false;
  // A coded body reaches the page decoded, and its length says nothing
  // about the length that was promised.
  const char* coding = soup_message_headers_get_one(headers, "Content-Encoding");
  if (coding && g_ascii_strcasecmp(coding, "identity") != 0) return false;
  const goffset promised = soup_message_headers_get_content_length(headers);
  if (promised <= 0) return false;
  auto* check = new PendingBodyCheck;
  check->owner = this;
  check->promised = promised;
  bodyCheck_ = check;
  webkit_web_resource_get_data(resource, check->cancellable.get(), onBodyData, check);
  return true;
}

void WebKitEngine::onBodyData(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingBodyCheck> check(static_cast<PendingBodyCheck*>(data));
  gsize length = 0;
  GError* raw = nullptr;
  const gobj::String body(
      reinterpret_cast<gchar*>(webkit_web_resource_get_data_finish(WEBKIT_WEB_RESOURCE(source), result, &length, &raw)));
  const gobj::Error error(raw);
  WebKitEngine* c = check->owner;
  if (!c || c->tornDown_) return;
  c->bodyCheck_ = nullptr;
  // Without the data (cancelled, or the page's process is gone) there is
  // nothing to judge.
  c->loads_.bodyChecked(!error && cameShort(length, check->promised));
}

void WebKitEngine::abandonBodyCheck() {
  if (!bodyCheck_) return;
  auto* check = std::exchange(bodyCheck_, nullptr);
  check->owner = nullptr;
  g_cancellable_cancel(check->cancellable.get());
}

// ---------------------------------------------------------------- signals of the load

void WebKitEngine::onIsLoading(WebKitWebView* view, GParamSpec*, gpointer self) {
  static_cast<WebKitEngine*>(self)->loads_.loadingChanged(webkit_web_view_is_loading(view));
}

void WebKitEngine::onHistoryChanged(WebKitBackForwardList*, WebKitBackForwardListItem*, gpointer, gpointer self) {
  auto* c = static_cast<WebKitEngine*>(self);
  if (!c->view_) return;
  if (auto s = c->sink()) {
    s->historyChanged(HistoryChanged{webkit_web_view_can_go_back(c->view_.get()) != FALSE,
                                     webkit_web_view_can_go_forward(c->view_.get()) != FALSE});
  }
}

void WebKitEngine::onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  auto* c = static_cast<WebKitEngine*>(self);
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      c->loads_.started(uriOf(view));
      break;
    case WEBKIT_LOAD_REDIRECTED:
      c->loads_.redirected(uriOf(view));
      break;
    case WEBKIT_LOAD_COMMITTED: {
      const std::string committed = uriOf(view);
      c->permissions_.pageCommitted(view, committed);
      // The link that was under the pointer belonged to the page before.
      c->hoverLink("");
      c->loads_.committed(committed, mainResponseStatus(view));
      break;
    }
    case WEBKIT_LOAD_FINISHED:
      c->loads_.finished();
      break;
  }
}

gboolean WebKitEngine::onLoadFailedWithTlsErrors(WebKitWebView*, gchar*, GTlsCertificate*,
                                                     GTlsCertificateFlags errors, gpointer self) {
  static_cast<WebKitEngine*>(self)->loads_.tlsErrors(static_cast<std::uint32_t>(errors));
  // Not handled here: load-failed follows, and is where the status is reported.
  return FALSE;
}

gboolean WebKitEngine::onAuthenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer self) {
  auto* c = static_cast<WebKitEngine*>(self);
  const auto scheme = webkit_authentication_request_get_scheme(request);
  if (scheme == WEBKIT_AUTHENTICATION_SCHEME_CLIENT_CERTIFICATE_REQUESTED ||
      scheme == WEBKIT_AUTHENTICATION_SCHEME_CLIENT_CERTIFICATE_PIN_REQUESTED) {
    c->loads_.authenticationCancelled(CancelledAuthentication::clientCertificate);
  } else if (webkit_authentication_request_is_for_proxy(request)) {
    c->loads_.authenticationCancelled(CancelledAuthentication::proxy);
  } else {
    c->loads_.authenticationCancelled(CancelledAuthentication::server);
  }
  // The client has no credential dialog and stores no password.
  webkit_authentication_request_cancel(request);
  return TRUE;
}

gboolean WebKitEngine::onLoadFailed(WebKitWebView*, WebKitLoadEvent event, gchar* uri, GError* error,
                                        gpointer self) {
  const std::string_view domain = error ? g_quark_to_string(error->domain) : "";
  static_cast<WebKitEngine*>(self)->loads_.failed(event == WEBKIT_LOAD_COMMITTED, uri, domain,
                                                      error ? error->code : 0);
  // TRUE: no built-in error page, which would also add a history entry.
  return TRUE;
}

gboolean WebKitEngine::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                          WebKitPolicyDecisionType type, gpointer self) {
  auto* c = static_cast<WebKitEngine*>(self);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    c->permissions_.noteFrameResponse(WEBKIT_RESPONSE_POLICY_DECISION(decision));
  }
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
      // A refused link is no navigation of the view.
      if (redirect) c->loads_.redirectRefused();
      return TRUE;
    }
    WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    c->loads_.navigationDecided(uri ? uri : "", redirect);
  }
  // Only watched: the engine's own decision stands.
  return FALSE;
}

// ---------------------------------------------------------------- web process

void WebKitEngine::onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                              gpointer self) {
  // Only our own release ends it on purpose, and by then this handler is gone.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  auto* c = static_cast<WebKitEngine*>(self);
  // The load in flight, if any, died with the process.
  c->loads_.processGone();
  // A dead process leaves the view blank and deaf to input until a load
  // starts a new one; recover() shows the card when nothing can.
  if (c->crashes_.onProcessGone(g_get_monotonic_time()) == CrashRecovery::Action::reload) {
    // From the main loop, not inside the engine's own notice of the death.
    if (!c->recoveryIdle_) {
      c->recoveryIdle_ = g_idle_add_once(
          [](gpointer data) {
            auto* ctl = static_cast<WebKitEngine*>(data);
            ctl->recoveryIdle_ = 0;
            if (ctl->view_) ctl->recover();
          },
          c);
    }
    return;
  }
  if (auto s = c->sink()) s->loadError(kWebProcessGoneStatus);
}

void WebKitEngine::recover() {
  WebKitWebView* view = view_.get();
  // A page that was shown comes back as it was. With none (a first load that
  // took its process down), the engine's reload starts a process and loads
  // nothing, and the window stayed blank for good: the address that load
  // was asked for is asked for again instead.
  if (webkit_back_forward_list_get_current_item(webkit_web_view_get_back_forward_list(view))) {
    webkit_web_view_reload(view);
  } else if (const auto& requested = loads_.requestedAddress(); mayLoadInView(requested)) {
    webkit_web_view_load_uri(view, requested.c_str());
  } else if (auto s = sink()) {
    s->loadError(kWebProcessGoneStatus);
  }
}

// ---------------------------------------------------------------- pop-ups

GtkWidget* WebKitEngine::onCreate(WebKitWebView* view, WebKitNavigationAction* action, gpointer self) {
  auto* c = static_cast<WebKitEngine*>(self);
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

// ---------------------------------------------------------------- permissions and input

gboolean WebKitEngine::onInput(GtkEventControllerLegacy*, GdkEvent* event, gpointer self) {
  switch (gdk_event_get_event_type(event)) {
    case GDK_BUTTON_PRESS:
    case GDK_KEY_PRESS:
    case GDK_TOUCH_BEGIN:
      static_cast<WebKitEngine*>(self)->permissions_.noteInput();
      break;
    default:
      break;
  }
  return GDK_EVENT_PROPAGATE;
}

void WebKitEngine::onFirstMap(GtkWidget* widget, gpointer self) {
  auto* c = static_cast<WebKitEngine*>(self);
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

gboolean WebKitEngine::onPermissionRequest(WebKitWebView*, WebKitPermissionRequest* request, gpointer self) {
  auto* c = static_cast<WebKitEngine*>(self);
  c->permissions_.request(request, c->shared_from_this());
  return TRUE;
}

void WebKitEngine::onCaptureState(WebKitWebView* view, GParamSpec*, gpointer self) {
  static_cast<WebKitEngine*>(self)->permissions_.captureStateChanged(view);
}

}  // namespace vd::webview::webkit
