// The renderer on hand-made trees, the icon path reader and the host's
// environment rules: what the workspace tests cannot reach directly.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/brand_theme.h"
#include "gobj/owned.h"
#include "gobj/ref.h"
#include "gtk/application.h"
#include "gtk/key_input.h"
#include "gtk/renderer.h"
#include "gtk/style_sheet.h"
#include "gtk/theme_css.h"
#include "gtk/widgets/icon.h"
#include "gtk_fixture.h"
#include "ui/node.h"
#include "ui/svg_path.h"

namespace vd::testing {
namespace {

using ui::Node;
using ui::NodeKind;

Node kindNode(NodeKind kind) {
  Node n;
  n.kind = kind;
  return n;
}

Node application(Node content) {
  Node app = kindNode(NodeKind::Application);
  app.text = "Velorin Duvoru";
  app.theme = std::make_shared<const ui::Theme>(app::makeBrandTheme());
  app.children.push_back(std::move(content));
  return app;
}

Node button(NodeKind kind, std::string label, std::function<void()> onPressed) {
  Node b = kindNode(kind);
  b.text = std::move(label);
  b.onPressed = std::move(onPressed);
  return b;
}

std::vector<std::string> layerClasses(GtkWidget* stack) {
  std::vector<std::string> out;
  for (GtkWidget* c = gtk_widget_get_first_child(stack); c; c = gtk_widget_get_next_sibling(c)) {
    const gobj::Owned<char*, g_strfreev> classes(gtk_widget_get_css_classes(c));
    for (char** cls = classes.get(); *cls; ++cls) {
      if (g_str_has_prefix(*cls, "vd-")) out.push_back(*cls);
    }
  }
  return out;
}

struct RendererTest : ::testing::Test {
  GtkWindowFixture win{640, 480};
  void render(const Node& tree) {
    win.renderer().render(tree);
    gtk_window_present(win.window());
    win.settle();
  }
  GtkWidget* find(const char* cls) { return gtk::findByClass(win.renderer().rootWidget(), cls); }
};

// Guards against a reconciler that appends a new middle layer on top, or
// that rebuilds the layers after it.
TEST_F(RendererTest, ALayerInsertedInTheMiddleKeepsTheOrderAndTheOtherWidgets) {
  auto tree = [](bool middle) {
    std::vector<Node> layers{ui::fill(ui::coloredBox(0xFF112233))};
    if (middle) layers.push_back(ui::topEdge(kindNode(NodeKind::LinearProgress)));
    layers.push_back(ui::center(kindNode(NodeKind::CircularProgress)));
    return application(ui::stack(std::move(layers)));
  };
  render(tree(false));
  GtkWidget* bottom = find("vd-colored-box");
  render(tree(true));
  GtkWidget* stack = find("vd-stack");
  ASSERT_NE(stack, nullptr);
  // By position: the spinner's layer moved from index 1 to 2 and is new;
  // the bottom layer is kept.
  EXPECT_EQ(layerClasses(stack), (std::vector<std::string>{"vd-fill", "vd-top-edge", "vd-center"}));
  EXPECT_EQ(find("vd-colored-box"), bottom);
  EXPECT_NE(find("vd-circular"), nullptr);
  render(tree(false));
  EXPECT_EQ(layerClasses(stack), (std::vector<std::string>{"vd-fill", "vd-center"}));
  EXPECT_EQ(find("vd-colored-box"), bottom);
}

TEST_F(RendererTest, AnotherSourceGetsItsOwnSurfaceAndThePageWidgetMovesNot) {
  // The renderer only shows what a source hands it; wiring the engine is
  // the host's, so nothing here may attach.
  struct Page final : ui::SurfaceSource {
    gobj::Ref<GtkWidget> view = gobj::retain(gtk_label_new("page"));
    void* nativeView() const noexcept override { return view.get(); }
  };
  auto first = std::make_shared<Page>();
  auto second = std::make_shared<Page>();
  auto surface = [&](std::shared_ptr<ui::SurfaceSource> source) {
    Node s = kindNode(NodeKind::WebViewSurface);
    s.surface = std::move(source);
    return application(ui::stack({ui::fill(std::move(s))}));
  };
  render(surface(first));
  GtkWidget* a = find("vd-webview-surface");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(gtk_widget_get_parent(first->view.get()), a);
  render(surface(first));
  EXPECT_EQ(find("vd-webview-surface"), a);
  render(surface(second));
  EXPECT_NE(find("vd-webview-surface"), a) << "a surface shows one source's page";
  EXPECT_NE(gtk_widget_get_parent(second->view.get()), nullptr);
}

TEST_F(RendererTest, ControlsAreReachableFromTheKeyboardAndBackAnswersAltLeft) {
  int backPresses = 0, otherPresses = 0;
  Node frame = kindNode(NodeKind::AppFrame);
  frame.background = 0xFFF7FAFC;
  frame.children.push_back(
      ui::stack({ui::center(ui::column({button(NodeKind::FilledButton, "Try again", [&] { ++otherPresses; }),
                                        button(NodeKind::OutlinedButton, "Open home", [&] { ++otherPresses; })}))}));
  Node back = kindNode(NodeKind::SmallFab);
  back.icon = "arrow_back";
  back.text = "Back";
  back.shortcut = ui::Shortcut::historyBack;
  back.onPressed = [&] { ++backPresses; };
  frame.floating = std::make_shared<Node>(back);
  render(application(frame));
  for (const char* cls : {"vd-filled", "vd-outlined", "vd-fab"}) {
    GtkWidget* w = find(cls);
    ASSERT_NE(w, nullptr) << cls;
    EXPECT_TRUE(gtk_widget_get_focusable(w)) << cls << " is reachable with the keyboard";
  }
  // GTK 4.8 has no public reader for accessible names; the tooltip is the
  // icon-only Back button's visible name.
  EXPECT_STREQ(gtk_widget_get_tooltip_text(find("vd-fab")), "Back");
  EXPECT_STREQ(gtk_window_get_title(win.window()), "Velorin Duvoru");

  pressKey(win.window(), "alt+Left");
  EXPECT_EQ(backPresses, 1);
  EXPECT_EQ(otherPresses, 0) << "only the button that declares the shortcut answers it";
}

// Guards against a snackbar that takes the keyboard from the page when a
// download starts, as the card rightly does, or that covers the Back button.
TEST_F(RendererTest, SnackbarSitsAtTheBottomStartInTheInverseColoursAndLeavesTheFocusAlone) {
  int opened = 0, dismissed = 0;
  auto tree = [&](bool withSnackbar) {
    Node frame = kindNode(NodeKind::AppFrame);
    frame.background = 0xFFF7FAFC;
    std::vector<Node> layers{ui::fill(ui::center(button(NodeKind::TextButton, "In the page", [] {})))};
    if (withSnackbar) {
      Node bar = kindNode(NodeKind::Snackbar);
      bar.text = "Downloaded report.pdf";
      bar.secondaryText = "Dismiss";
      bar.onPressed = [&] { ++dismissed; };
      bar.children.push_back(button(NodeKind::TextButton, "Open", [&] { ++opened; }));
      layers.push_back(std::move(bar));
    }
    frame.children.push_back(ui::stack(std::move(layers)));
    Node back = kindNode(NodeKind::SmallFab);
    back.icon = "arrow_back";
    back.text = "Back";
    back.onPressed = [] {};
    frame.floating = std::make_shared<Node>(back);
    return application(frame);
  };
  render(tree(false));
  GtkWidget* inPage = find("vd-text");
  gtk_widget_grab_focus(inPage);
  render(tree(true));
  GtkWidget* bar = find("vd-snackbar");
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(gtk_root_get_focus(GTK_ROOT(win.window())), inPage) << "the snackbar took the keyboard";

  const auto picture = win.shoot("snackbar");
  graphene_rect_t box, fab;
  ASSERT_TRUE(gtk_widget_compute_bounds(bar, GTK_WIDGET(win.window()), &box));
  ASSERT_TRUE(gtk_widget_compute_bounds(find("vd-fab"), GTK_WIDGET(win.window()), &fab));
  EXPECT_EQ(box.origin.x, 16);
  EXPECT_EQ(box.origin.y + box.size.height, 480 - 16);
  EXPECT_LE(box.origin.x + box.size.width, fab.origin.x) << "the snackbar covers the Back button";
  const auto scheme = app::makeBrandTheme().scheme;
  EXPECT_TRUE(near(picture.at(static_cast<int>(box.origin.x) + 6, static_cast<int>(box.origin.y + box.size.height / 2)),
                   scheme.inverseSurface, 2))
      << hex(picture.at(static_cast<int>(box.origin.x) + 6, static_cast<int>(box.origin.y + box.size.height / 2)));

  g_signal_emit_by_name(gtk::findByClass(bar, "vd-text"), "clicked");
  g_signal_emit_by_name(gtk::findByClass(bar, "vd-snackbar-close"), "clicked");
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(dismissed, 1);
  EXPECT_STREQ(gtk_widget_get_tooltip_text(gtk::findByClass(bar, "vd-snackbar-close")), "Dismiss");
}

// Guards against matching by kind alone (a card that turns into an alert
// keeps the role it was made with, so screen readers never announce it), and
// against a floating button that is not removed, or not made again.
TEST_F(RendererTest, AChangedKindOrRoleGetsANewWidgetAndAnEqualTreeCreatesNothing) {
  struct Shape {
    const char* name;
    NodeKind control;
    bool alert;
    bool floating;
  };
  auto tree = [](const Shape& s) {
    Node card = kindNode(NodeKind::Card);
    card.alert = s.alert;
    card.text = "Workspace unavailable";
    card.children.push_back(button(s.control, "Try again", [] {}));
    Node frame = kindNode(NodeKind::AppFrame);
    frame.children.push_back(ui::stack({ui::center(std::move(card))}));
    if (s.floating) frame.floating = std::make_shared<Node>(button(NodeKind::SmallFab, "Back", [] {}));
    return application(std::move(frame));
  };
  const Shape start{"start", NodeKind::FilledButton, false, true};
  render(tree(start));
  // Each row changes one thing from the start and says which widgets are new.
  const struct {
    Shape shape;
    bool newCard, newControl, hasFab;
    std::size_t made;
  } rows[] = {
      {{"unchanged", NodeKind::FilledButton, false, true}, false, false, true, 0},
      // A new card brings a new control with it.
      {{"alert", NodeKind::FilledButton, true, true}, true, true, true, 2},
      {{"other control", NodeKind::OutlinedButton, false, true}, false, true, true, 1},
      {{"no floating", NodeKind::FilledButton, false, false}, false, false, false, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.shape.name);
    render(tree(start));
    GtkWidget* card = find("vd-card");
    GtkWidget* control = find("vd-filled");
    GtkWidget* fab = find("vd-fab");
    const auto before = win.renderer().createdCount();
    render(tree(row.shape));
    EXPECT_EQ(find("vd-card") != card, row.newCard);
    GtkWidget* nowControl = find(row.shape.control == NodeKind::FilledButton ? "vd-filled" : "vd-outlined");
    ASSERT_NE(nowControl, nullptr);
    EXPECT_EQ(nowControl != control, row.newControl);
    EXPECT_EQ(find("vd-fab") != nullptr, row.hasFab);
    if (row.hasFab) {
      EXPECT_EQ(find("vd-fab"), fab) << "the floating button was made again";
    }
    EXPECT_EQ(win.renderer().createdCount() - before, row.made);
    EXPECT_EQ(gtk_accessible_get_accessible_role(GTK_ACCESSIBLE(find("vd-card"))) == GTK_ACCESSIBLE_ROLE_ALERT,
              row.shape.alert);
  }
  // Back to the start: a floating button that was gone is made anew.
  render(tree(start));
  EXPECT_NE(find("vd-fab"), nullptr);
}

// Guards against a sheet that forgets the rules for node colours when the
// theme changes, or that grows a rule each time a colour comes back.
TEST(StyleSheet, NodeColourRulesFollowTheThemeOnceEachAndOutliveAThemeChange) {
  gtk::StyleSheet sheet(gdk_display_get_default());
  auto brand = std::make_shared<const ui::Theme>(app::makeBrandTheme());
  sheet.setTheme(brand);
  const std::string cls = sheet.buttonClass("bg", "ff112233", "background-color: #112233;");
  EXPECT_EQ(sheet.buttonClass("bg", "ff112233", "background-color: #112233;"), cls);
  sheet.commit();
  const std::string themeText = gtk::themeCss(*brand);
  const std::string rule = "window.vd-window button." + cls + " { background-color: #112233; }\n";
  EXPECT_EQ(sheet.text(), themeText + rule);

  ui::Theme other = *brand;
  other.scheme.primary = 0xFF00AA00;
  sheet.setTheme(std::make_shared<const ui::Theme>(other));
  sheet.commit();
  EXPECT_EQ(sheet.text(), gtk::themeCss(other) + rule);
  EXPECT_EQ(sheet.theme().scheme.primary, 0xFF00AA00u);
}

TEST(KeyInput, OnlyAltWithLeftMeansBackInHistory) {
  const struct {
    guint keyval;
    GdkModifierType state;
    ui::Shortcut expected;
  } cases[] = {
      {GDK_KEY_Left, GDK_ALT_MASK, ui::Shortcut::historyBack},
      {GDK_KEY_KP_Left, GDK_ALT_MASK, ui::Shortcut::historyBack},
      {GDK_KEY_Left, GdkModifierType{}, ui::Shortcut::none},
      {GDK_KEY_Left, GDK_CONTROL_MASK, ui::Shortcut::none},
      {GDK_KEY_Right, GDK_ALT_MASK, ui::Shortcut::none},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(gtk::KeyInput::shortcutFor(c.keyval, c.state), c.expected) << c.keyval << " " << c.state;
  }
}

TEST(SvgPath, ReadsTheCommandsOfTheMaterialIcons) {
  struct Case {
    const char* d;
    std::vector<ui::PathOp::Kind> kinds;
    double endX, endY;
  };
  using K = ui::PathOp::Kind;
  const Case cases[] = {
      {"M19 11H7.83l4.88-4.88z", {K::Move, K::Line, K::Line, K::Close}, 12.71, 6.12},
      {"M3 4v2h-1V1z", {K::Move, K::Line, K::Line, K::Line, K::Close}, 2, 1},
      {"M1 1c1 0 2 1 2 2s1 2 2 2", {K::Move, K::Cubic, K::Cubic}, 5, 5},
      {"M0 0q1 1 2 0t2 0", {K::Move, K::Cubic, K::Cubic}, 4, 0},
      // Numbers run together, and arc flags without separators.
      {"M.5.5l1-1a1 1 0 0 0 2 0", {K::Move, K::Line, K::Cubic, K::Cubic}, 3.5, -0.5},
      // A malformed command ends the path; what came before stays.
      {"M1 1L2 2L3", {K::Move, K::Line}, 2, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.d);
    auto ops = ui::parseSvgPath(c.d);
    std::vector<K> kinds;
    for (const auto& op : ops) kinds.push_back(op.kind);
    EXPECT_EQ(kinds, c.kinds);
    const auto* last = &ops.back();
    for (auto it = ops.rbegin(); it != ops.rend(); ++it) {
      if (it->kind != K::Close) {
        last = &*it;
        break;
      }
    }
    EXPECT_NEAR(last->x, c.endX, 1e-9);
    EXPECT_NEAR(last->y, c.endY, 1e-9);
  }
  // A half circle of radius 1 from (0,0) to (2,0): its curves pass through (1,-1) or (1,1).
  auto arc = ui::parseSvgPath("M0 0A1 1 0 0 1 2 0");
  ASSERT_EQ(arc.size(), 3u);
  EXPECT_NEAR(arc[1].x, 1, 1e-9);
  EXPECT_NEAR(std::fabs(arc[1].y), 1, 1e-9);
}

TEST(SvgPath, EveryShippedIconIsCompiledIn) {
  for (const char* name : {"arrow_back", "cloud_off", "refresh", "home", "close"}) EXPECT_TRUE(gtk::iconKnown(name)) << name;
  EXPECT_FALSE(gtk::iconKnown("no_such_icon"));
}

TEST(Host, StaysLightWhenTheDesktopAsksForDark) {
  GtkSettings* settings = gtk_settings_get_default();
  g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
  gboolean dark = TRUE;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
  EXPECT_FALSE(dark) << "the setting flipped back at once";

  g_setenv("GTK_THEME", "Adwaita:dark", TRUE);
  g_setenv("LANGUAGE", "ar", TRUE);
  gtk::prepareEnvironment();
  EXPECT_STREQ(g_getenv("GTK_THEME"), "Adwaita");
  EXPECT_STREQ(g_getenv("LANGUAGE"), "en_US");
  g_unsetenv("GTK_THEME");
  EXPECT_EQ(gtk_widget_get_default_direction(), GTK_TEXT_DIR_LTR);
}

TEST(Host, StyleSheetNamesTheSchemeAndTheFilledButtonLookInEveryState) {
  const auto theme = app::makeBrandTheme();
  const std::string css = gtk::themeCss(theme);
  EXPECT_NE(css.find("@define-color vd_primary " + gtk::cssColor(theme.scheme.primary) + ";"), std::string::npos);
  const auto shared = css.find("window.vd-window button.vd-filled, ");
  ASSERT_NE(shared, std::string::npos);
  const auto body = css.substr(shared, css.find('}', shared) - shared);
  for (const char* state : {":hover", ":active", ":focus", ":disabled"}) {
    EXPECT_NE(body.find(std::string("button.vd-filled") + state), std::string::npos) << state;
  }
  EXPECT_NE(body.find("border-radius: 16px;"), std::string::npos);
  EXPECT_NE(body.find("font-weight: 800;"), std::string::npos);
}

}  // namespace
}  // namespace vd::testing
