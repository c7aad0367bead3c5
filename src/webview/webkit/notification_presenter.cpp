#include "webview/webkit/notification_presenter.h"

#include <memory>
#include <utility>
#include <vector>

namespace vd::webview::webkit {

namespace {

constexpr const char* kServer = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
// The desktop shows the client's name and icon, and finds the client's
// launcher by its id; the page's own icon would let any page pass for another.
constexpr const char* kAppName = "Velorin Duvoru";
constexpr const char* kAppId = "dev.velorin.Duvoru";
constexpr const char* kDefaultAction = "default";

struct PendingNotify {
  NotificationPresenter* owner;
  std::uint64_t key;
  gobj::Ref<GCancellable> cancellable;
};

}  // namespace

NotificationPresenter::NotificationPresenter(WebKitWebView* view) : view_(view) {}

NotificationPresenter::~NotificationPresenter() {
  g_cancellable_cancel(cancellable_.get());
  if (bus_ && signalSubscription_) g_dbus_connection_signal_unsubscribe(bus_.get(), signalSubscription_);
  std::vector<std::uint32_t> open;
  for (auto& [key, shown] : shown_) {
    if (shown.closedHandler) g_signal_handler_disconnect(shown.notification.get(), shown.closedHandler);
    if (shown.serverId) open.push_back(shown.serverId);
  }
  for (auto id : open) closeOnServer(id);
}

bool NotificationPresenter::show(WebKitNotification* notification) {
  if (!bus_) {
    // Once, at the first notification: most sessions never see one.
    GError* raw = nullptr;
    bus_ = gobj::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
    const gobj::Error error(raw);
    if (!bus_) return false;
    signalSubscription_ = g_dbus_connection_signal_subscribe(bus_.get(), kServer, kServer, nullptr, kPath, nullptr,
                                                             G_DBUS_SIGNAL_FLAGS_NONE, onSignal, this, nullptr);
  }
  // A notification with the tag of one still shown replaces it, as on the web.
  std::uint32_t replaces = 0;
  const char* tag = webkit_notification_get_tag(notification);
  if (tag && *tag) {
    for (auto& [key, shown] : shown_) {
      const char* other = webkit_notification_get_tag(shown.notification.get());
      if (other && g_strcmp0(other, tag) == 0) {
        replaces = shown.serverId;
        break;
      }
    }
  }

  const auto key = nextKey_++;
  Shown& shown = shown_[key];
  shown.notification = gobj::retain(notification);
  shown.closedHandler = g_signal_connect(notification, "closed", G_CALLBACK(onPageClosed), this);
  if (replaces) {
    // The server keeps the id; the old one is the page's no more.
    for (auto it = shown_.begin(); it != shown_.end(); ++it) {
      if (it->first != key && it->second.serverId == replaces) {
        g_signal_handler_disconnect(it->second.notification.get(), it->second.closedHandler);
        shown_.erase(it);
        break;
      }
    }
  }

  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&actions, "s", kDefaultAction);
  g_variant_builder_add(&actions, "s", "Open");
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(kAppId));
  const char* title = webkit_notification_get_title(notification);
  const char* body = webkit_notification_get_body(notification);
  // Plain text: the server may read markup in the body, and the page's text is not ours to format.
  const gobj::String escapedBody(g_markup_escape_text(body ? body : "", -1));
  auto* pending = new PendingNotify{this, key, cancellable_};
  g_dbus_connection_call(bus_.get(), kServer, kPath, kServer, "Notify",
                         g_variant_new("(susssasa{sv}i)", kAppName, replaces, kAppId, title ? title : "",
                                       escapedBody.get(), &actions, &hints, -1),
                         G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, cancellable_.get(), onNotifyReply,
                         pending);
  return true;
}

void NotificationPresenter::onNotifyReply(GObject* bus, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingNotify> pending(static_cast<PendingNotify*>(data));
  GError* raw = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &raw);
  const gobj::Error error(raw);
  if (g_cancellable_is_cancelled(pending->cancellable.get())) {
    if (reply) g_variant_unref(reply);
    return;
  }
  NotificationPresenter* self = pending->owner;
  auto it = self->shown_.find(pending->key);
  if (!reply) {
    // No server: the page's notification was never seen, and is closed for it.
    if (it != self->shown_.end()) {
      const auto notification = it->second.notification;
      self->forget(pending->key);
      webkit_notification_close(notification.get());
    }
    return;
  }
  guint32 id = 0;
  g_variant_get(reply, "(u)", &id);
  g_variant_unref(reply);
  if (it == self->shown_.end()) return;
  it->second.serverId = id;
  if (it->second.closeWhenKnown) {
    self->forget(pending->key);
    self->closeOnServer(id);
  }
}

void NotificationPresenter::onSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                                     GVariant* parameters, gpointer data) {
  auto* self = static_cast<NotificationPresenter*>(data);
  if (g_strcmp0(signal, "ActivationToken") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    guint32 id = 0;
    const char* token = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &token);
    if (self->byServerId(id)) self->tokens_[id] = token ? token : "";
  } else if (g_strcmp0(signal, "ActionInvoked") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    guint32 id = 0;
    const char* action = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &action);
    if (g_strcmp0(action, kDefaultAction) == 0) self->clicked(id);
  } else if (g_strcmp0(signal, "NotificationClosed") == 0 &&
             g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    guint32 id = 0;
    guint32 reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    std::uint64_t key = 0;
    if (Shown* shown = self->byServerId(id, &key)) {
      const auto notification = shown->notification;
      self->forget(key);
      // The page hears that it is gone.
      webkit_notification_close(notification.get());
    }
    self->tokens_.erase(id);
  }
}

void NotificationPresenter::clicked(std::uint32_t serverId) {
  Shown* shown = byServerId(serverId);
  if (!shown) return;
  // Kept: the page's onclick may close it, and with it our entry.
  const auto notification = shown->notification;
  std::string token;
  if (auto it = tokens_.find(serverId); it != tokens_.end()) token = std::exchange(it->second, {});
  tokens_.erase(serverId);
  webkit_notification_clicked(notification.get());

  GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(view_));
  if (!GTK_IS_WINDOW(root)) return;
  GtkWindow* window = GTK_WINDOW(root);
  // The token is the desktop's leave to take the focus for this click: an
  // xdg-activation token on Wayland, a startup id with the click's time on
  // X11. Without one the window asks as for a user's own action.
  if (!token.empty()) gtk_window_set_startup_id(window, token.c_str());
  gtk_window_present(window);
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

void NotificationPresenter::onPageClosed(WebKitNotification* notification, gpointer data) {
  auto* self = static_cast<NotificationPresenter*>(data);
  for (auto& [key, shown] : self->shown_) {
    if (shown.notification.get() != notification) continue;
    if (!shown.serverId) {
      shown.closeWhenKnown = true;
      return;
    }
    const auto id = shown.serverId;
    self->forget(key);
    self->closeOnServer(id);
    return;
  }
}

void NotificationPresenter::closeOnServer(std::uint32_t serverId) {
  if (!bus_) return;
  g_dbus_connection_call(bus_.get(), kServer, kPath, kServer, "CloseNotification", g_variant_new("(u)", serverId),
                         nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

void NotificationPresenter::forget(std::uint64_t key) {
  auto it = shown_.find(key);
  if (it == shown_.end()) return;
  if (it->second.closedHandler) g_signal_handler_disconnect(it->second.notification.get(), it->second.closedHandler);
  shown_.erase(it);
}

NotificationPresenter::Shown* NotificationPresenter::byServerId(std::uint32_t serverId, std::uint64_t* key) {
  if (serverId == 0) return nullptr;
  for (auto& [k, shown] : shown_) {
    if (shown.serverId != serverId) continue;
    if (key) *key = k;
    return &shown;
  }
  return nullptr;
}

}  // namespace vd::webview::webkit
