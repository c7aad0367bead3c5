// What a user expects of any browser view beyond the page itself: the keys
// and mouse buttons of reload, zoom, history and print; links for programs
// of the desktop (mail, phone) handed to them; downloads kept where the
// user finds them.
#include <webkit/webkit.h>

#include <optional>

#include "async/next_turn.h"
#include "webview/link_policy.h"
#include "webview/webkit/webkit_engine.h"

namespace vd::webview::webkit {

void WebKitEngine::addBrowsing() {
  // Capture phase, on the view: the keys act while the page has the
  // keyboard, and the page never sees them; with the card or a prompt in
  // front, the keyboard is theirs and these keys do nothing to the page.
  GtkEventController* keys = gtk_event_controller_key_new();
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
  connect(keys, "key-pressed", G_CALLBACK(onShortcutKey));
  gtk_widget_add_controller(GTK_WIDGET(view_.get()), keys);

  GtkGesture* buttons = gtk_gesture_click_new();
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(buttons), 0);
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(buttons), GTK_PHASE_CAPTURE);
  connect(buttons, "pressed", G_CALLBACK(onHistoryButton));
  gtk_widget_add_controller(GTK_WIDGET(view_.get()), GTK_EVENT_CONTROLLER(buttons));

  GtkEventController* wheel =
      gtk_event_controller_scroll_new(static_cast<GtkEventControllerScrollFlags>(
          GTK_EVENT_CONTROLLER_SCROLL_VERTICAL | GTK_EVENT_CONTROLLER_SCROLL_DISCRETE));
  gtk_event_controller_set_propagation_phase(wheel, GTK_PHASE_CAPTURE);
  connect(wheel, "scroll", G_CALLBACK(onZoomScroll));
  gtk_widget_add_controller(GTK_WIDGET(view_.get()), wheel);

  connect(webkit_web_context_get_geolocation_manager(webkit_web_view_get_context(view_.get())), "start",
          G_CALLBACK(onGeolocationStart));

  downloads_ = std::make_unique<DownloadKeeper>(
      session_->get(), view_.get(),
      [this](Download download) {
        // The keeper goes before the engine does; the sink keeps the
        // controller, and with it this engine, alive through a report that
        // ends the workspace.
        if (auto s = sink()) s->download(std::move(download));
      },
      [this](DownloadApproval request) { return askToSave(sink(), std::move(request)); },
      DownloadKeeper::UserInput{[this] { return permissions_.recentInput(); },
                                [this] { return permissions_.lastInputUs(); }});
}

async::Task<void> WebKitEngine::openDownload(std::uint64_t id, DownloadTarget target) {
  auto self = std::static_pointer_cast<WebKitEngine>(shared_from_this());
  co_await async::nextTurn(loop_);
  if (downloads_ && !tornDown_) downloads_->open(id, target);
}

LinkRoute WebKitEngine::route(WebKitNavigationAction* action, NavigationPath path) const {
  WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  if (!uri) return LinkRoute::ignore;
  const char* page = view_.get() ? webkit_web_view_get_uri(view_.get()) : nullptr;
  return routeNavigation({uri, path, webkit_navigation_action_is_user_gesture(action) != FALSE, page ? page : ""});
}

bool WebKitEngine::routeOutside(WebKitPolicyDecision* decision, WebKitNavigationAction* action,
                                    NavigationPath path) {
  const auto where = route(action, path);
  if (where == LinkRoute::view) return false;
  webkit_policy_decision_ignore(decision);
  if (where == LinkRoute::desktop) {
    // Asked again: route() asked last, and each answer frees the one before.
    openOnDesktop(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
  }
  return true;
}

void WebKitEngine::openOnDesktop(const char* uri) {
  if (!view_.get()) return;
  // The engine says "by a gesture" for every request of the act that a
  // click started: a script that asks fifty times would start fifty programs.
  if (!handoffs_.take(static_cast<std::uint64_t>(permissions_.lastInputUs()))) return;
  const auto context =
      gobj::adopt(gdk_display_get_app_launch_context(gtk_widget_get_display(GTK_WIDGET(view_.get()))));
  // Not waited for: the desktop tells the user itself when it has no
  // program for the address, and the page stays as it was either way.
  g_app_info_launch_default_for_uri_async(uri, G_APP_LAUNCH_CONTEXT(context.get()), nullptr, nullptr, nullptr);
}

namespace {

std::optional<BrowserKey> browserKeyOf(guint keyval) {
  switch (keyval) {
    case GDK_KEY_F5:
      return BrowserKey::f5;
    case GDK_KEY_r:
    case GDK_KEY_R:
      return BrowserKey::r;
    case GDK_KEY_plus:
    case GDK_KEY_equal:
    case GDK_KEY_KP_Add:
      return BrowserKey::plus;
    case GDK_KEY_minus:
    case GDK_KEY_underscore:
    case GDK_KEY_KP_Subtract:
      return BrowserKey::minus;
    case GDK_KEY_0:
    case GDK_KEY_KP_0:
    case GDK_KEY_KP_Insert:
      return BrowserKey::zero;
    case GDK_KEY_Left:
    case GDK_KEY_KP_Left:
      return BrowserKey::left;
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right:
      return BrowserKey::right;
    case GDK_KEY_Back:
      return BrowserKey::back;
    case GDK_KEY_Forward:
      return BrowserKey::forward;
    case GDK_KEY_p:
    case GDK_KEY_P:
      return BrowserKey::p;
    default:
      return std::nullopt;
  }
}

}  // namespace

gboolean WebKitEngine::onShortcutKey(GtkEventControllerKey*, guint keyval, guint, GdkModifierType state,
                                         gpointer self) {
  auto* c = static_cast<WebKitEngine*>(self);
  if (!c->view_.get()) return FALSE;
  const auto key = browserKeyOf(keyval);
  if (!key) return FALSE;
  const KeyModifiers modifiers{(state & GDK_CONTROL_MASK) != 0, (state & GDK_SHIFT_MASK) != 0,
                               (state & GDK_ALT_MASK) != 0, (state & GDK_SUPER_MASK) != 0};
  return c->perform(browserAction(*key, modifiers)) ? TRUE : FALSE;
}

bool WebKitEngine::perform(BrowserAction action) {
  WebKitWebView* view = view_.get();
  switch (action) {
    case BrowserAction::none:
      return false;
    case BrowserAction::reload:
      // The same reload as the controller's: after a load that never
      // committed it retries the address that failed.
      async::detach(reload());
      return true;
    case BrowserAction::reloadBypassingCache:
      webkit_web_view_reload_bypass_cache(view);
      return true;
    case BrowserAction::zoomIn:
      zoomBy(1);
      return true;
    case BrowserAction::zoomOut:
      zoomBy(-1);
      return true;
    case BrowserAction::zoomReset:
      webkit_web_view_set_zoom_level(view, 1.0);
      return true;
    case BrowserAction::goBack:
      webkit_web_view_go_back(view);
      return true;
    case BrowserAction::goForward:
      webkit_web_view_go_forward(view);
      return true;
    case BrowserAction::print:
      print();
      return true;
  }
  return false;
}

void WebKitEngine::onHistoryButton(GtkGestureClick* gesture, int, double, double, gpointer self) {
  auto* c = static_cast<WebKitEngine*>(self);
  const guint button = gtk_gesture_single_get_current_button(GTK_GESTURE_SINGLE(gesture));
  // 8 and 9: the back and forward buttons on the side of a mouse.
  if (!c->view_.get() || (button != 8 && button != 9)) return;
  gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
  c->perform(browserAction(button == 8 ? MouseSideButton::back : MouseSideButton::forward));
}

gboolean WebKitEngine::onZoomScroll(GtkEventControllerScroll* scroll, double, double dy, gpointer self) {
  auto* c = static_cast<WebKitEngine*>(self);
  const auto mods = gtk_event_controller_get_current_event_state(GTK_EVENT_CONTROLLER(scroll)) &
                    (GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_ALT_MASK | GDK_SUPER_MASK);
  if (!c->view_.get() || mods != GDK_CONTROL_MASK || dy == 0) return FALSE;
  // Wheel away from the user zooms in, as everywhere.
  c->zoomBy(dy < 0 ? 1 : -1);
  return TRUE;
}

// WebCore keeps a page's first answer to a location request for as long as
// the document lives (Geolocation::m_allowGeolocation, reset only when the
// document ends or comes back from the back-forward cache): a later request
// of the page never reaches permission-request, and after an "Allow" it
// would be given the position again without a prompt. No public API resets
// it, but the position itself comes through the geolocation manager, whose
// "start" follows an allowed request. A start that no "Allow" of ours asked
// for is such a silent re-grant: it gets no position.
gboolean WebKitEngine::onGeolocationStart(WebKitGeolocationManager* manager, gpointer self) {
  auto* c = static_cast<WebKitEngine*>(self);
  if (c->permissions_.takeGeolocationStart()) {
    // The engine's own provider (GeoClue) gives the position.
    return FALSE;
  }
  webkit_geolocation_manager_failed(manager, "Location is given only when the user allows the request.");
  return TRUE;
}

void WebKitEngine::zoomBy(int steps) {
  if (!view_.get()) return;
  webkit_web_view_set_zoom_level(view_.get(), nextZoomLevel(webkit_web_view_get_zoom_level(view_.get()), steps));
}

void WebKitEngine::print() {
  if (!view_.get()) return;
  const auto operation = gobj::adopt(webkit_print_operation_new(view_.get()));
  GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(view_.get()));
  // Modal over the window; the operation holds itself until the dialog closes.
  webkit_print_operation_run_dialog(operation.get(), GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr);
}

}  // namespace vd::webview::webkit
