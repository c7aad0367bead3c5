// The real workspace screen on a scripted web view, driven through the
// headless tester and read back from the tree it draws.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/brand_theme.h"
#include "screens/windows_workspace_screen.h"
#include "support/scripted_webview.h"
#include "support/tester.h"
#include "ui/node.h"
#include "webview/controller.h"

namespace vd::testing {

inline constexpr const char* kTestStartUrl = "https://workspace.test/login";
inline constexpr const char* kRuntimeMissing =
    "Microsoft Edge WebView2 Runtime is not installed. Install it from Microsoft, then reopen Velorin Duvoru.";

// What the window shows, as the four fields of the workspace state.
struct Shown {
  bool isReady = false;  // the web view surface, and no spinner over it
  bool isLoading = false;
  bool canGoBack = false;
  std::optional<std::string> errorMessage;
  friend bool operator==(const Shown&, const Shown&) = default;
};

inline std::string describe(const Shown& s) {
  return std::string("{ready=") + (s.isReady ? "1" : "0") + " loading=" + (s.isLoading ? "1" : "0") +
         " back=" + (s.canGoBack ? "1" : "0") + " error=" + (s.errorMessage ? "\"" + *s.errorMessage + "\"" : "none") +
         "}";
}

inline void PrintTo(const Shown& s, std::ostream* os) { *os << describe(s); }

// The connection panel's card, or null.
inline const ui::Node* panelCard(const Tester& t) { return t.find(ui::NodeKind::Card); }

// The message row of the panel: the second text of the card (the first is the title).
inline std::optional<std::string> panelMessage(const Tester& t) {
  const ui::Node* card = panelCard(t);
  if (!card) return std::nullopt;
  std::vector<std::string> texts;
  visit(*card, [&](const ui::Node& n) {
    if (n.kind == ui::NodeKind::Text) texts.push_back(n.text);
  });
  if (texts.size() != 2) return std::string("<panel with ") + std::to_string(texts.size()) + " texts>";
  return texts[1];
}

inline Shown shown(const Tester& t) {
  Shown s;
  s.isReady = t.has(ui::NodeKind::WebViewSurface) && !t.has(ui::NodeKind::CircularProgress);
  s.isLoading = t.has(ui::NodeKind::LinearProgress);
  s.canGoBack = t.findTooltip("Back") != nullptr;
  s.errorMessage = panelMessage(t);
  return s;
}

struct Workspace {
  // Declared first so that it goes last: pending calls are abandoned only
  // after the screen has been removed.
  ScriptedWebView web;
  Tester tester;
  std::shared_ptr<const ui::Theme> theme = std::make_shared<const ui::Theme>(app::makeBrandTheme());

  Workspace() { webview::setWebViewPlatform(&web); }
  ~Workspace() {
    if (tester.mounted()) tester.unmount();
    tester.pump();
  }
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  void mount(std::string url = kTestStartUrl) {
    tester.mount(std::make_shared<const screens::WindowsWorkspaceScreen>(std::move(url)), theme);
    tester.pump();
  }

  ScriptedWebEngine& controller() { return web.controller(0); }
  Shown now() const { return shown(tester); }
  std::vector<std::string> calls() const { return web.describeCalls(); }

  // Ends the oldest pending call, which must be of `kind`.
  void complete(CallKind kind) {
    auto index = web.oldestPending();
    ASSERT_TRUE(index.has_value()) << "nothing is pending";
    ASSERT_EQ(web.calls()[*index].kind, kind) << "oldest pending call is " << web.calls()[*index].describe();
    web.complete(*index);
    tester.pump();
  }
  void fail(CallKind kind, std::exception_ptr error) {
    auto index = web.oldestPending();
    ASSERT_TRUE(index.has_value()) << "nothing is pending";
    ASSERT_EQ(web.calls()[*index].kind, kind) << "oldest pending call is " << web.calls()[*index].describe();
    web.fail(*index, std::move(error));
    tester.pump();
  }

  // The start-up sequence's calls, each completed in turn, up to and
  // including `last`.
  void startUpThrough(CallKind last) {
    for (auto kind : {CallKind::runtimeVersion, CallKind::initialize, CallKind::setBackgroundColor,
                      CallKind::setPopupWindowPolicy, CallKind::loadUrl}) {
      complete(kind);
      if (kind == last || ::testing::Test::HasFatalFailure()) return;
    }
  }
  void startUp() {
    mount();
    startUpThrough(CallKind::loadUrl);
  }
};

}  // namespace vd::testing
