// The page's tools that the workspace shows around it: find in page, the
// address of the link under the pointer, spell checking in what the user
// types, and the page's notifications on the desktop.
#include <webkit/webkit.h>

#include <algorithm>

#include "async/next_turn.h"
#include "webview/webkit/notification_presenter.h"
#include "webview/webkit/webkit_engine.h"

namespace vd::webview::webkit {

namespace {

// Counted up to this many, as browsers stop counting somewhere too.
constexpr guint kMaxMatches = 1000;
constexpr auto kFindOptions =
    static_cast<guint32>(WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND);

}  // namespace

void WebKitEngine::addPageTools() {
  WebKitWebView* view = view_.get();
  WebKitFindController* find = webkit_web_view_get_find_controller(view);
  connect(find, "found-text", G_CALLBACK(onFoundText));
  connect(find, "failed-to-find-text", G_CALLBACK(onFailedToFindText));
  connect(find, "counted-matches", G_CALLBACK(onCountedMatches));

  // The engine's hit test names the link under the pointer; it says nothing
  // when the pointer leaves the page, so that is watched too.
  connect(view, "mouse-target-changed", G_CALLBACK(onMouseTarget));
  GtkEventController* motion = gtk_event_controller_motion_new();
  connect(motion, "leave", G_CALLBACK(onPointerLeft));
  gtk_widget_add_controller(GTK_WIDGET(view), motion);

  notifications_ = std::make_unique<NotificationPresenter>(view);
  connect(view, "show-notification", G_CALLBACK(onShowNotification));
}

// ---------------------------------------------------------------- find in page

async::Task<void> WebKitEngine::find(std::string text) {
  if (view_) {
    find_ = FindState{text, 0, -1};
    WebKitFindController* find = webkit_web_view_get_find_controller(view_.get());
    // The count comes apart from the search: found-text counts only as far
    // as the match it stopped at.
    webkit_find_controller_count_matches(find, text.c_str(), kFindOptions, kMaxMatches);
    webkit_find_controller_search(find, text.c_str(), kFindOptions, kMaxMatches);
  }
  co_await async::nextTurn(loop_);
}

async::Task<void> WebKitEngine::findNext(FindDirection direction) {
  if (view_ && !find_.text.empty() && find_.count != 0) {
    WebKitFindController* find = webkit_web_view_get_find_controller(view_.get());
    // The engine tells only that it found one; which one it is follows from
    // the step, wrapping at either end as the search does.
    if (find_.count > 0 && find_.active > 0) {
      find_.active = direction == FindDirection::forward ? find_.active % find_.count + 1
                                                         : (find_.active + find_.count - 2) % find_.count + 1;
    }
    if (direction == FindDirection::forward) {
      webkit_find_controller_search_next(find);
    } else {
      webkit_find_controller_search_previous(find);
    }
  }
  co_await async::nextTurn(loop_);
}

async::Task<void> WebKitEngine::stopFinding() {
  if (view_) {
    find_ = FindState{};
    webkit_find_controller_search_finish(webkit_web_view_get_find_controller(view_.get()));
  }
  co_await async::nextTurn(loop_);
}

void WebKitEngine::reportFind() {
  if (find_.text.empty() || find_.count < 0) return;
  if (find_.count == 0) {
    if (auto s = sink()) s->findResult(FindResult{0, 0});
    return;
  }
  if (find_.active == 0) return;
  if (auto s = sink()) s->findResult(FindResult{find_.active, find_.count});
}

void WebKitEngine::onFoundText(WebKitFindController*, guint, gpointer self) {
  auto* c = static_cast<WebKitEngine*>(self);
  if (c->find_.text.empty()) return;
  if (c->find_.active == 0) c->find_.active = 1;
  c->reportFind();
}

void WebKitEngine::onFailedToFindText(WebKitFindController*, gpointer self) {
  auto* c = static_cast<WebKitEngine*>(self);
  if (c->find_.text.empty()) return;
  c->find_.count = 0;
  c->find_.active = 0;
  c->reportFind();
}

void WebKitEngine::onCountedMatches(WebKitFindController*, guint matchCount, gpointer self) {
  auto* c = static_cast<WebKitEngine*>(self);
  if (c->find_.text.empty()) return;
  c->find_.count = static_cast<int>(std::min(matchCount, kMaxMatches));
  if (c->find_.active > c->find_.count) c->find_.active = c->find_.count;
  c->reportFind();
}

// ---------------------------------------------------------------- the link under the pointer

void WebKitEngine::onMouseTarget(WebKitWebView*, WebKitHitTestResult* hit, guint, gpointer self) {
  const char* uri = webkit_hit_test_result_context_is_link(hit) ? webkit_hit_test_result_get_link_uri(hit) : nullptr;
  static_cast<WebKitEngine*>(self)->hoverLink(uri ? uri : "");
}

void WebKitEngine::onPointerLeft(GtkEventControllerMotion*, gpointer self) {
  static_cast<WebKitEngine*>(self)->hoverLink("");
}

void WebKitEngine::hoverLink(std::string address) {
  if (address == hoveredLink_) return;
  hoveredLink_ = address;
  if (auto s = sink()) s->hoveredLink(std::move(address));
}

// ---------------------------------------------------------------- notifications

gboolean WebKitEngine::onShowNotification(WebKitWebView*, WebKitNotification* notification, gpointer self) {
  auto* c = static_cast<WebKitEngine*>(self);
  // Ours to show; without a session bus the engine's own way has none either.
  return c->notifications_ && c->notifications_->show(notification) ? TRUE : FALSE;
}

}  // namespace vd::webview::webkit
