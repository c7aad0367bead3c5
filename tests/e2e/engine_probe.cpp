// A bare window around one engine controller, driven line by line from stdin
// and reporting every event on stdout. The engine tests use it to check the
// backend against the demo service without the workspace in between:
//
//   load URL | reload | back | release | quit | permissions allow|deny|none
//
// Output lines: "version X" or "version none", "ready", "loading N",
// "history B F", "error N", "permission KIND USERINITIATED", "released".
#include <gtk/gtk.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "async/run_loop.h"
#include "gtk/glib_run_loop.h"
#include "webview/controller.h"
#include "webview/deferred_platform.h"
#include "webview/engine.h"
#include "webview/webkit/loader.h"
#if VELORIN_TEST_HOOKS
#include "gtk/testing/ui_dump.h"
#endif

namespace {

using vd::webview::PermissionDecision;
using vd::webview::PermissionKind;

// Shared by the coroutines and the stdin callback through a raw pointer, so it must stay in place
// while the main loop runs; main holds it on its stack.
struct Probe {
  // The loaded engine, and the platform above it that makes controllers, as
  // on a host whose engine is there from the start.
  std::unique_ptr<vd::webview::EnginePlatform> engine;
  // Built over *engine. Members are destroyed in reverse order of declaration, so the controller
  // goes first, then this, then the engine.
  std::unique_ptr<vd::webview::WebViewPlatform> platform;
  std::shared_ptr<vd::webview::WebViewController> controller;
  std::vector<vd::async::Subscription> subscriptions;
  GtkWidget* window = nullptr;
  // Read by decide() for each request, so a "permissions" line changes the answers to requests
  // that come after it.
  PermissionDecision answer = PermissionDecision::deny;
  GMainLoop* loop = nullptr;
};

void say(const std::string& line) {
  // std::endl flushes, so a test reading through a pipe gets each line at once, not when a buffer
  // fills.
  std::cout << line << std::endl;
}

vd::async::Task<PermissionDecision> decide(Probe* probe, std::string, PermissionKind kind, bool userInitiated) {
  // The kind is printed as the enum's number, so renumbering PermissionKind changes the output the
  // tests read.
  say("permission " + std::to_string(static_cast<int>(kind)) + " " + (userInitiated ? "1" : "0"));
  co_return probe->answer;
}

// The URL is taken by value so that the coroutine frame owns it across the awaits.
vd::async::Task<void> start(Probe* probe, std::string url) {
  try {
    auto version = co_await probe->platform->getRuntimeVersion();
    // Without a runtime nothing is initialised or loaded, but stdin is still served, so the
    // process ends by "quit" or end of input.
    if (!version) {
      say("version none " + probe->platform->runtimeMissingMessage());
      co_return;
    }
    say("version " + *version);
    auto& c = *probe->controller;
    co_await c.initialize();
    co_await c.setBackgroundColor(0xFFF7FAFC);
    co_await c.setPopupWindowPolicy(vd::webview::PopupWindowPolicy::sameWindow);
    // The subscriptions and the permission handler are in place before loadUrl, so the first load
    // is reported too.
    probe->subscriptions.push_back(c.subscribeLoadingState(
        [](vd::webview::LoadingState s) { say("loading " + std::to_string(static_cast<int>(s))); }));
    probe->subscriptions.push_back(c.subscribeHistoryChanged([](vd::webview::HistoryChanged h) {
      say(std::string("history ") + (h.canGoBack ? "1" : "0") + " " + (h.canGoForward ? "1" : "0"));
    }));
    probe->subscriptions.push_back(c.subscribeLoadError(
        [](vd::webview::WebErrorStatus s) { say("error " + std::to_string(static_cast<int>(s))); }));
    c.setPermissionHandler([probe](std::string address, PermissionKind kind, bool userInitiated) {
      return decide(probe, std::move(address), kind, userInitiated);
    });
    auto* view = static_cast<GtkWidget*>(c.nativeView());
    gtk_window_set_child(GTK_WINDOW(probe->window), view);
    co_await c.loadUrl(std::move(url));
    say("ready");
  } catch (const vd::async::PlatformError& e) {
    // A PlatformError from an await above ends the start sequence with this line; the main loop
    // keeps running.
    say("failed " + e.code());
  }
}

vd::async::Task<void> release(Probe* probe) {
  // The cancellations are started but not awaited. The controller's release is awaited, so
  // "released" is printed once that has finished.
  for (auto& s : probe->subscriptions) vd::async::detach(s.cancel());
  co_await probe->controller->release();
  say("released");
}

gboolean onInput(GIOChannel* channel, GIOCondition condition, gpointer data) {
  auto* probe = static_cast<Probe*>(data);
  gchar* raw = nullptr;
  gsize length = 0;
  // A hang-up or error without data, end of input and a failed read all end the probe, so closing
  // the pipe is enough to stop it. When data and a hang-up arrive together, the line is read
  // first.
  if ((condition & G_IO_IN) == 0 ||
      g_io_channel_read_line(channel, &raw, &length, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
    g_main_loop_quit(probe->loop);
    return G_SOURCE_REMOVE;
  }
  // The length counts the line terminator, which the loop below strips: "reload\r\n" becomes
  // "reload".
  std::string line(raw, length);
  g_free(raw);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  auto& c = *probe->controller;
  // rfind at position 0 is a prefix test, and substr(5) drops the five characters of "load ".
  if (line.rfind("load ", 0) == 0) {
    // Detached because a GLib callback cannot await; it has to return for the main loop to go on.
    vd::async::detach(c.loadUrl(line.substr(5)));
  } else if (line == "reload") {
    vd::async::detach(c.reload());
  } else if (line == "back") {
    vd::async::detach(c.goBack());
  } else if (line == "release") {
    vd::async::detach(release(probe));
  } else if (line == "permissions allow") {
    probe->answer = PermissionDecision::allow;
  } else if (line == "permissions deny") {
    probe->answer = PermissionDecision::deny;
  } else if (line == "permissions none") {
    probe->answer = PermissionDecision::none;
  } else if (line == "quit") {
    g_main_loop_quit(probe->loop);
    return G_SOURCE_REMOVE;
  }
  // Keeps the watch installed. An unknown line also ends up here, without effect.
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: engine_probe START_URL\n";
    return 2;
  }
  gtk_init();
#if VELORIN_TEST_HOOKS
  vd::gtk::testing::startUiDumpFromEnvironment();
#endif
  Probe probe;
  // The engine resumes its waiters on the UI run loop, as in the client.
  vd::gtk::GlibRunLoop uiLoop;
  // Must come before start(), whose awaits resume on this loop.
  vd::async::setCurrentRunLoop(&uiLoop);
  probe.loop = g_main_loop_new(nullptr, FALSE);
  probe.engine = vd::webview::webkit::loadPlatform();
  probe.platform = std::make_unique<vd::webview::ReadyWebViewPlatform>(*probe.engine);
  probe.controller = probe.platform->createController();
  probe.window = gtk_window_new();
  gtk_window_set_title(GTK_WINDOW(probe.window), "engine probe");
  gtk_window_set_default_size(GTK_WINDOW(probe.window), 900, 640);
  gtk_window_present(GTK_WINDOW(probe.window));

  GIOChannel* in = g_io_channel_unix_new(0);
  g_io_add_watch(in, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), onInput, &probe);
  vd::async::detach(start(&probe, argv[1]));
  // Blocks until onInput quits the loop.
  g_main_loop_run(probe.loop);
  g_io_channel_unref(in);
  if (!probe.controller->isReleased()) vd::async::detach(release(&probe));
  gtk_window_destroy(GTK_WINDOW(probe.window));
  // Drops the probe's reference while uiLoop still exists; uiLoop is declared after probe and so
  // is destroyed before it.
  probe.controller.reset();
  g_main_loop_unref(probe.loop);
  return 0;
}
