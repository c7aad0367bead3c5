// The keyboard in the real window, with real key events: what Tab reaches
// while an opaque card covers the page, where the focus goes when a card,
// a layer or a dialog comes or goes, what screen readers are kept from,
// and that the focused control shows a ring.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/brand_theme.h"
#include "gobj/ref.h"
#include "gtk/renderer.h"
#include "gtk_fixture.h"
#include "ui/node.h"

namespace vd::testing {
namespace {

using ui::Node;
using ui::NodeKind;

Node button(NodeKind kind, std::string label) {
  Node b;
  b.kind = kind;
  b.text = std::move(label);
  b.onPressed = [] {};
  return b;
}

// A page with two controls of its own, an optional opaque card over it, and
// the floating Back button: the workspace's shape, with plain buttons
// standing in for the page. `over`: layers above those; `dialogs`: open
// dialogs' layers, bottom first.
Node window(bool card, std::vector<Node> over = {}, std::vector<Node> dialogs = {}) {
  Node app;
  app.kind = NodeKind::Application;
  app.text = "Velorin Duvoru";
  app.theme = std::make_shared<const ui::Theme>(app::makeBrandTheme());
  std::vector<Node> layers{
      ui::fill(ui::column({button(NodeKind::TextButton, "page one"), button(NodeKind::TextButton, "page two")}))};
  if (card) {
    Node panel;
    panel.kind = NodeKind::Card;
    panel.alert = true;
    panel.text = "Workspace unavailable";
    panel.secondaryText = "The workspace could not be loaded: WebErrorStatusConnectionReset";
    panel.background = 0xFFFFFFFF;
    panel.children.push_back(ui::column(
        {button(NodeKind::FilledButton, "Try again"), button(NodeKind::OutlinedButton, "Open home")}, 12));
    layers.push_back(ui::fill(ui::coloredBox(0xFFF7FAFC, ui::center(ui::widthLimit(460, std::move(panel))))));
  }
  for (auto& layer : over) layers.push_back(std::move(layer));
  Node frame;
  frame.kind = NodeKind::AppFrame;
  frame.background = 0xFFF7FAFC;
  frame.children.push_back(ui::stack(std::move(layers)));
  frame.floating = std::make_shared<Node>(button(NodeKind::SmallFab, "Back"));
  app.children.push_back(std::move(frame));
  for (auto& dialog : dialogs) app.children.push_back(std::move(dialog));
  return app;
}

// An open dialog's layer, as the host adds it, with one action.
Node dialog(const std::string& action) {
  Node alert;
  alert.kind = NodeKind::AlertDialog;
  alert.text = "Question";
  alert.children.push_back(button(NodeKind::TextButton, action));
  Node layer;
  layer.kind = NodeKind::ModalLayer;
  layer.onPressed = [] {};
  layer.children.push_back(std::move(alert));
  return layer;
}

struct FocusTest : ::testing::Test {
  GtkWindowFixture win{640, 480};

  void render(const Node& tree) {
    win.renderer().render(tree);
    gtk_window_present(win.window());
    win.settle();
  }

  // Tab until the control labelled `label` has the keyboard.
  void tabTo(const std::string& label) {
    for (int i = 0; i < 8 && focused() != label; ++i) {
      pressKey(win.window(), "Tab");
      win.settle();
    }
    ASSERT_EQ(focused(), label);
  }

  // The accessible label of the focused control ("" when nothing has focus).
  std::string focused() {
    GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(win.window()));
    if (!focus) return "";
    for (GtkWidget* w = focus; w; w = gtk_widget_get_parent(w)) {
      if (GTK_IS_BUTTON(w)) {
        for (GtkWidget* c = gtk_widget_get_first_child(gtk_button_get_child(GTK_BUTTON(w))); c;
             c = gtk_widget_get_next_sibling(c)) {
          if (GTK_IS_LABEL(c)) return gtk_label_get_text(GTK_LABEL(c));
        }
        const char* tip = gtk_widget_get_tooltip_text(w);
        return tip ? tip : "<button>";
      }
    }
    return G_OBJECT_TYPE_NAME(focus);
  }
};

// Fault guarded: from the card, Tab went Open home -> Back -> into the page
// hidden beneath the card.
TEST_F(FocusTest, WhileTheCardIsShownTabAndShiftTabStayOnTheCardAndBack) {
  render(window(true));
  ASSERT_EQ(focused(), "Try again") << "the card takes the focus when it appears";
  std::vector<std::string> seen;
  for (const char* key : {"Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "shift+Tab", "shift+Tab", "shift+Tab"}) {
    pressKey(win.window(), key);
    win.settle();
    seen.push_back(focused());
  }
  const std::set<std::string> names(seen.begin(), seen.end());
  EXPECT_EQ(names, (std::set<std::string>{"Try again", "Open home", "Back"})) << ::testing::PrintToString(seen);

  // Nor can the pointer reach the page: the covered layer takes no events.
  GtkWidget* page = gtk::findByClass(win.renderer().rootWidget(), "vd-column");
  ASSERT_NE(page, nullptr);
  EXPECT_FALSE(gtk_widget_get_can_target(gtk_widget_get_parent(page)));
}

// Fault guarded: the card's focused button went with the card and left the
// keyboard with nothing to act on.
TEST_F(FocusTest, WhenTheCardGoesThePageGetsTheKeyboardBack) {
  render(window(true));
  ASSERT_EQ(focused(), "Try again");
  render(window(false));
  EXPECT_EQ(focused(), "page one");
  pressKey(win.window(), "Tab");
  win.settle();
  EXPECT_EQ(focused(), "page two") << "the page is no longer inert";
}

// Fault guarded: closing the dialog left the keyboard on the first control
// instead of the one the user was on.
TEST_F(FocusTest, StackedDialogsTakeTheKeyboardInTurnAndGiveItBackWhereItWas) {
  render(window(false));
  tabTo("page two");
  render(window(false, {}, {dialog("First")}));
  EXPECT_EQ(focused(), "First");
  render(window(false, {}, {dialog("First"), dialog("Second")}));
  EXPECT_EQ(focused(), "Second");
  render(window(false, {}, {dialog("First")}));
  EXPECT_EQ(focused(), "First") << "the dialog beneath is on top again";
  render(window(false));
  EXPECT_EQ(focused(), "page two");
}

// Fault guarded: the card had the keyboard only on the window's first
// focus, and took nothing from a control the user was on.
TEST_F(FocusTest, ALayerWithControlsThatAppearsTakesTheKeyboard) {
  render(window(false));
  tabTo("page two");
  render(window(false, {ui::topEdge(button(NodeKind::TextButton, "Dismiss"))}));
  EXPECT_EQ(focused(), "Dismiss");
}

// Fault guarded: a layer turned opaque over the focused control, and the
// keyboard stayed on a page no one could see.
TEST_F(FocusTest, AControlThatALayerNowCoversGivesTheKeyboardToTheFirstStop) {
  render(window(false, {ui::fill(ui::coloredBox(0x80F7FAFC))}));
  tabTo("page two");
  render(window(false, {ui::fill(ui::coloredBox(0xFFF7FAFC))}));
  EXPECT_EQ(focused(), "Back");
}

// Screen readers lose what no one can see, but not the page dimmed under
// a dialog's scrim.
TEST_F(FocusTest, OnlyWhatACardCoversIsHiddenFromScreenReaders) {
  auto pageLayerHidden = [&] {
    GtkWidget* column = gtk::findByClass(win.renderer().rootWidget(), "vd-column");
    GtkWidget* layer = column ? gtk_widget_get_parent(column) : nullptr;
    EXPECT_NE(layer, nullptr);
    const gobj::String notHidden(
        layer ? gtk_test_accessible_check_state(GTK_ACCESSIBLE(layer), GTK_ACCESSIBLE_STATE_HIDDEN, FALSE) : nullptr);
    return notHidden != nullptr;
  };
  render(window(false, {}, {dialog("OK")}));
  EXPECT_FALSE(pageLayerHidden()) << "under a dialog";
  render(window(true, {}, {dialog("OK")}));
  EXPECT_TRUE(pageLayerHidden()) << "under the card and a dialog";
  render(window(false));
  EXPECT_FALSE(pageLayerHidden()) << "the card went";
}

TEST_F(FocusTest, TheFocusedControlShowsItsRing) {
  render(window(true));
  pressKey(win.window(), "Tab");  // keyboard use turns the rings on
  win.settle();
  ASSERT_EQ(focused(), "Open home");
  GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(win.window()));
  graphene_rect_t b;
  ASSERT_TRUE(gtk_widget_compute_bounds(focus, GTK_WIDGET(win.window()), &b));
  const Picture shot = win.shoot("focus-ring-open-home");
  const Argb ring = app::makeBrandTheme().scheme.secondary;
  // The ring: 3 px, 2 px outside the button's edge, on every side.
  const int x0 = static_cast<int>(b.origin.x), y0 = static_cast<int>(b.origin.y);
  const int x1 = static_cast<int>(b.origin.x + b.size.width), y1 = static_cast<int>(b.origin.y + b.size.height);
  const int midX = (x0 + x1) / 2, midY = (y0 + y1) / 2;
  EXPECT_GT(shot.count(midX - 10, y0 - 6, midX + 10, y0, ring, 24), 0) << "top";
  EXPECT_GT(shot.count(midX - 10, y1, midX + 10, y1 + 6, ring, 24), 0) << "bottom";
  EXPECT_GT(shot.count(x0 - 6, midY - 4, x0, midY + 4, ring, 24), 0) << "left";
  EXPECT_GT(shot.count(x1, midY - 4, x1 + 6, midY + 4, ring, 24), 0) << "right";

  pressKey(win.window(), "Tab");
  win.settle();
  ASSERT_EQ(focused(), "Back");
  const Picture onBack = win.shoot("focus-ring-back");
  GtkWidget* back = gtk_root_get_focus(GTK_ROOT(win.window()));
  ASSERT_TRUE(gtk_widget_compute_bounds(back, GTK_WIDGET(win.window()), &b));
  const int bx = static_cast<int>(b.origin.x), by = static_cast<int>(b.origin.y + b.size.height / 2);
  EXPECT_GT(onBack.count(bx - 6, by - 4, bx, by + 4, ring, 24), 0) << "Back's ring";
}

}  // namespace
}  // namespace vd::testing
