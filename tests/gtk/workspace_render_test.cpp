// The real workspace, driven by the scripted web view, drawn by GTK and read
// back as pixels: each check is a value the window's look fixes.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <optional>
#include <utility>

#include "app/brand_theme.h"
#include "gobj/ref.h"
#include "gtk/renderer.h"
#include "gtk/widgets/animation.h"
#include "gtk_fixture.h"
#include "support/expected_look.h"
#include "support/look_workspace.h"
#include "support/scripted_webview.h"
#include "webview/controller.h"

namespace vd::testing {
namespace {

constexpr Argb kBackground = kScreenBackground;
constexpr Argb kOrange = kWarningOrange;

const Argb kPrimary = app::makeBrandTheme().primary();

TEST(WorkspaceLook, StartShowsSpinnerOnTheScreenBackgroundAndThePrimaryBarAlongTheTop) {
  GtkWorkspace w(kStartLook);
  Picture p = w.shoot();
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

// The widget's box in window coordinates.
graphene_rect_t boundsOf(GtkWidget* widget, GtkWindow* window) {
  graphene_rect_t r;
  EXPECT_TRUE(gtk_widget_compute_bounds(widget, GTK_WIDGET(window), &r));
  return r;
}

int ix(float v) { return static_cast<int>(v); }

// The card's left and right edge on the window's middle row: its 1 px border.
std::pair<int, int> cardEdges(const Picture& p) {
  return p.span(p.height() / 2, [](Argb c) { return near(c, kCardBorder, 6); });
}

TEST(WorkspaceLook, PanelCardIs460WideAndCentredInAWideWindow) {
  GtkWorkspace w(kCardWideLook);
  Picture p = w.shoot();
  ASSERT_FALSE(p.empty());
  auto [left, right] = cardEdges(p);
  EXPECT_EQ(right - left + 1, 460);
  EXPECT_EQ(left, (1200 - 460) / 2);
  // The backdrop hides the spinner and is the one screen background.
  EXPECT_EQ(p.count(600 - 24, 60, 600 + 24, 120, kBackground), 48 * 60);
  EXPECT_EQ(hex(p.at(20, 400)), hex(kBackground));
  EXPECT_EQ(hex(p.at(600, 400)), hex(kWhite)) << "the card's surface";
  // The orange cloud icon: the panel's only warning colour, above the title.
  GtkWidget* icon = gtk::findByClass(w.win.renderer().rootWidget(), "vd-icon");
  ASSERT_NE(icon, nullptr);
  auto ib = boundsOf(icon, w.win.window());
  EXPECT_GT(p.count(ix(ib.origin.x), ix(ib.origin.y), ix(ib.origin.x + ib.size.width), ix(ib.origin.y + ib.size.height),
                    kOrange, 4),
            100);
  EXPECT_EQ(p.count(0, 0, 1200, 800, kOrange, 4),
            p.count(ix(ib.origin.x), ix(ib.origin.y), ix(ib.origin.x + ib.size.width),
                    ix(ib.origin.y + ib.size.height), kOrange, 4))
      << "orange appears nowhere but in the icon";
}

TEST(WorkspaceLook, PanelCardTakesTheWidthLessItsMarginInANarrowWindow) {
  GtkWorkspace w(kCardNarrowLook);
  Picture p = w.shoot();
  ASSERT_FALSE(p.empty());
  auto [left, right] = cardEdges(p);
  EXPECT_GT(left, 8) << "the card keeps a margin";
  EXPECT_EQ(right - left + 1, 420 - 2 * left) << "centred";
  EXPECT_LT(right - left + 1, 460);
  // The buttons shrink with the card: both as wide as its inner width.
  GtkWidget* retry = gtk::findByClass(w.win.renderer().rootWidget(), "vd-filled");
  GtkWidget* home = gtk::findByClass(w.win.renderer().rootWidget(), "vd-outlined");
  ASSERT_TRUE(retry && home);
  auto rb = boundsOf(retry, w.win.window());
  auto hb = boundsOf(home, w.win.window());
  EXPECT_EQ(rb.size.width, hb.size.width);
  EXPECT_LT(rb.size.width, static_cast<float>(right - left + 1));
  EXPECT_GT(rb.size.width, static_cast<float>(right - left + 1 - 80));
}

TEST(WorkspaceLook, TryAgainIsFilledInPrimaryAndTakesTheFocus) {
  GtkWorkspace w(kLoadErrorLook);
  Picture p = w.shoot();
  GtkWidget* retry = gtk::findByClass(w.win.renderer().rootWidget(), "vd-filled");
  ASSERT_NE(retry, nullptr);
  auto b = boundsOf(retry, w.win.window());
  // A strip at the button's left end, clear of its icon and label and of
  // the rounded corners.
  const int y = ix(b.origin.y + b.size.height / 2);
  EXPECT_EQ(p.count(ix(b.origin.x) + 20, y - 4, ix(b.origin.x) + 60, y + 4, kPrimary, 2), 40 * 8);
  EXPECT_TRUE(gtk_widget_has_focus(retry)) << "focus moves to \"Try again\" when the panel appears";
  // The outlined "Open home": transparent inside (the card's white), its
  // outline in primary at 35 % over white.
  GtkWidget* home = gtk::findByClass(w.win.renderer().rootWidget(), "vd-outlined");
  ASSERT_NE(home, nullptr);
  auto hb = boundsOf(home, w.win.window());
  const int hy = ix(hb.origin.y + hb.size.height / 2);
  EXPECT_EQ(hex(p.at(ix(hb.origin.x) + 40, hy)), hex(kWhite));
  const Argb outline = p.at(ix(hb.origin.x + hb.size.width / 2), ix(hb.origin.y));
  auto mix = [](Argb c, double a, int shift) {
    return static_cast<int>(((c >> shift) & 0xFF) * a + 255 * (1 - a) + 0.5);
  };
  const Argb expected = 0xFF000000u | static_cast<Argb>(mix(kPrimary, 0.35, 16)) << 16 |
                        static_cast<Argb>(mix(kPrimary, 0.35, 8)) << 8 | static_cast<Argb>(mix(kPrimary, 0.35, 0));
  EXPECT_TRUE(near(outline, expected, 6)) << hex(outline) << " vs " << hex(expected);
}

TEST(WorkspaceLook, BackButtonFloatsOverThePanelAtTheBottomRight) {
  GtkWorkspace w(kCardWithBackLook);
  Picture p = w.shoot();
  GtkWidget* fab = gtk::findByClass(w.win.renderer().rootWidget(), "vd-fab");
  ASSERT_NE(fab, nullptr);
  auto b = boundsOf(fab, w.win.window());
  EXPECT_EQ(ix(b.origin.x + b.size.width), 1200 - 16);
  EXPECT_EQ(ix(b.origin.y + b.size.height), 800 - 16);
  EXPECT_EQ(ix(b.size.width), 40);
  // White surface with the primary arrow, drawn over the panel's backdrop.
  EXPECT_EQ(hex(p.at(ix(b.origin.x) + 4, ix(b.origin.y) + 20)), hex(kWhite));
  EXPECT_GT(p.count(ix(b.origin.x), ix(b.origin.y), ix(b.origin.x + 40), ix(b.origin.y + 40), kPrimary, 10), 20);
  // And it takes the pointer there, not the backdrop beneath.
  GtkWidget* picked = gtk_widget_pick(GTK_WIDGET(w.win.window()), b.origin.x + 20, b.origin.y + 20, GTK_PICK_DEFAULT);
  ASSERT_NE(picked, nullptr);
  EXPECT_TRUE(picked == fab || gtk_widget_is_ancestor(picked, fab));
  EXPECT_STREQ(gtk_widget_get_tooltip_text(fab), "Back");
}

TEST(WorkspaceLook, TogglingTheBarKeepsTheSurfaceWidgetAndCreatesOnlyTheBar) {
  GtkWorkspace w(800, 600);
  w.mount();
  w.startUp();
  GtkWidget* surface = gtk::findByClass(w.win.renderer().rootWidget(), "vd-webview-surface");
  ASSERT_NE(surface, nullptr);
  EXPECT_TRUE(w.web.view().hasPermissionHandler());
  ASSERT_NE(gtk::findByClass(w.win.renderer().rootWidget(), "vd-linear"), nullptr);

  w.raise([](auto& c) { c.raiseLoadingState(webview::LoadingState::navigationCompleted); });
  EXPECT_EQ(gtk::findByClass(w.win.renderer().rootWidget(), "vd-linear"), nullptr);
  const auto created = w.win.renderer().createdCount();
  w.raise([](auto& c) { c.raiseLoadingState(webview::LoadingState::loading); });
  EXPECT_NE(gtk::findByClass(w.win.renderer().rootWidget(), "vd-linear"), nullptr);
  // The link bubble lies above every layer, the bar's too, so it moves up
  // one place and is made anew (it shows nothing then); the surface and
  // the find bar, beneath the bar, stay.
  EXPECT_EQ(w.win.renderer().createdCount() - created, 3u) << "the top-edge box, the bar and the bubble, nothing else";
  w.raise([](auto& c) {
    c.raiseLoadError(webview::WebErrorStatus::connectionAborted);
    c.raiseHistoryChanged(true);
  });
  w.raise([](auto& c) { c.raiseLoadingState(webview::LoadingState::navigationCompleted); });
  EXPECT_EQ(gtk::findByClass(w.win.renderer().rootWidget(), "vd-webview-surface"), surface);
  Picture p = w.win.shoot("ready-page");
  EXPECT_FALSE(p.empty());
}

TEST(WorkspaceLook, IndicatorsAskForFramesOnlyWhileShown) {
  GtkWorkspace w(800, 600);
  w.mount();
  GtkWidget* spinner = gtk::findByClass(w.win.renderer().rootWidget(), "vd-circular");
  GtkWidget* bar = gtk::findByClass(w.win.renderer().rootWidget(), "vd-linear");
  ASSERT_TRUE(spinner && bar);
  const auto keep = gobj::retain(bar);
  EXPECT_TRUE(gtk::progressAnimating(spinner));
  EXPECT_TRUE(gtk::progressAnimating(bar));
  w.web.setRuntimeVersion(std::nullopt);
  w.complete(CallKind::runtimeVersion);  // the panel replaces the bar
  EXPECT_FALSE(gtk::progressAnimating(bar)) << "a removed bar must not keep the frame clock running";
}

}  // namespace
}  // namespace vd::testing
