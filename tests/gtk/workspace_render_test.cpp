// The real workspace, driven by the scripted web view, drawn by GTK and read
// back as pixels: each check is a value the window's look fixes.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>

#include "app/dedurud_azu.h"
#include "app/theme.h"
#include "gtk/renderer.h"
#include "gtk/widgets.h"
#include "gtk_fixture.h"
#include "support/scripted_webview.h"
#include "webview/controller.h"

namespace vd::testing {
namespace {

constexpr Argb kBackground = 0xFFF7FAFC;
constexpr Argb kOrange = 0xFFEA580C;
constexpr Argb kWhite = 0xFFFFFFFF;

const Argb kPrimary = app::makeBrandTheme().primary();

struct GtkWorkspace {
  // First, so that it goes last: pending calls end only after the screens are gone.
  ScriptedWebView web;
  GtkWindowFixture win;

  GtkWorkspace(int width, int height) : win(width, height) {
    webview::setWebViewPlatform(&web);
    gtk::setFrozenAnimationTime(0.5);
  }
  ~GtkWorkspace() { gtk::setFrozenAnimationTime(std::nullopt); }

  void mount() { win.mount(std::make_shared<const app::DedurudAzu>()); }
  void complete(CallKind kind) {
    auto index = web.oldestPending();
    ASSERT_TRUE(index.has_value()) << "nothing is pending";
    ASSERT_EQ(web.calls()[*index].kind, kind) << web.calls()[*index].describe();
    web.complete(*index);
    win.settle();
  }
  void startUp() {
    mount();
    for (auto kind : {CallKind::runtimeVersion, CallKind::initialize, CallKind::setBackgroundColor,
                      CallKind::setPopupWindowPolicy, CallKind::loadUrl}) {
      complete(kind);
    }
  }
  ScriptedWebViewController& controller() { return web.controller(0); }
  void raise(const std::function<void(ScriptedWebViewController&)>& event) {
    event(controller());
    win.settle();
  }
};

TEST(WorkspaceLook, StartShowsSpinnerOnTheScreenBackgroundAndThePrimaryBarAlongTheTop) {
  GtkWorkspace w(1200, 800);
  w.mount();
  Picture p = w.win.shoot("start");
  ASSERT_FALSE(p.empty());
  EXPECT_EQ(p.width(), 1200);
  // Around the spinner, one even colour.
  for (auto [x, y] : {std::pair{600 - 60, 400}, {600 + 60, 400}, {600, 400 - 60}, {600, 400 + 60}, {20, 780}}) {
    EXPECT_EQ(hex(p.at(x, y)), hex(kBackground)) << "at " << x << "," << y;
  }
  // The spinner: primary pixels within its 48 px square in the centre.
  EXPECT_GT(p.count(600 - 24, 400 - 24, 600 + 24, 400 + 24, kPrimary, 8), 20);
  // The bar: rows 0..2 carry the primary colour somewhere, row 3 does not.
  for (int y = 0; y < 3; ++y) EXPECT_GT(p.count(0, y, 1200, y + 1, kPrimary, 2), 100) << "row " << y;
  EXPECT_EQ(p.count(0, 3, 1200, 4, kPrimary, 30), 0) << "the bar is 3 px tall";
}

}  // namespace
}  // namespace vd::testing
