// The page's notifications, shown by the desktop's notification server in
// the client's name and with its icon. Clicking one (its default action)
// tells the page, as the engine would, and then brings the client's window
// to the front with the keyboard in the page: with the activation token the
// server hands over for that click, so that the desktop lets it happen.
// Lives inside the engine module only.
#pragma once

#include <webkit/webkit.h>

#include <cstdint>
#include <map>
#include <string>

#include "gobj/ref.h"

namespace vd::webview::webkit {

class NotificationPresenter {
 public:
  // The notifications of `view`, which outlives us.
  explicit NotificationPresenter(WebKitWebView* view);
  // Takes every notification it shows off the desktop: none of them could
  // lead anywhere any more.
  ~NotificationPresenter();
  NotificationPresenter(const NotificationPresenter&) = delete;
  NotificationPresenter& operator=(const NotificationPresenter&) = delete;

  // Shows it; false when there is no session bus to show it on.
  bool show(WebKitNotification* notification);

 private:
  struct Shown {
    gobj::Ref<WebKitNotification> notification;
    gulong closedHandler = 0;
    std::uint32_t serverId = 0;  // 0 until the server answers
    bool closeWhenKnown = false;
  };

  static void onNotifyReply(GObject* bus, GAsyncResult* result, gpointer data);
  static void onSignal(GDBusConnection* bus, const gchar* sender, const gchar* path, const gchar* interface,
                       const gchar* signal, GVariant* parameters, gpointer self);
  static void onPageClosed(WebKitNotification* notification, gpointer self);
  void clicked(std::uint32_t serverId);
  void closeOnServer(std::uint32_t serverId);
  void forget(std::uint64_t key);
  Shown* byServerId(std::uint32_t serverId, std::uint64_t* key = nullptr);

  WebKitWebView* view_;
  gobj::Ref<GDBusConnection> bus_;
  guint signalSubscription_ = 0;
  gobj::Ref<GCancellable> cancellable_ = gobj::adopt(g_cancellable_new());
  std::uint64_t nextKey_ = 1;
  std::map<std::uint64_t, Shown> shown_;
  // The token the server gave for the click that comes next (it sends it
  // just before the click itself).
  std::map<std::uint32_t, std::string> tokens_;
};

}  // namespace vd::webview::webkit
