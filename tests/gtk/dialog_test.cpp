// Dialogs as layers over the whole window: dimmed, dismissible, only the top
// one takes input, and keyboard focus stays inside it.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>

#include "app/brand_theme.h"
#include "gtk/renderer.h"
#include "gtk_fixture.h"
#include "support/expected_look.h"
#include "support/look_workspace.h"
#include "ui/node.h"
#include "ui/screen.h"
#include "webview/permission.h"

namespace vd::testing {
namespace {


constexpr Argb kBackground = kScreenBackground;

// Bounds are relative to the window, so they serve both for reading pixels from a picture and for
// aiming clicks. EXPECT is used because ASSERT cannot return from a function that has a result.
graphene_rect_t boundsOf(GtkWidget* widget, GtkWindow* window) {
  graphene_rect_t r;
  EXPECT_TRUE(gtk_widget_compute_bounds(widget, GTK_WIDGET(window), &r));
  return r;
}

TEST(Dialogs, PromptIsCentredOverADimmedWindowAndHoldsTheFocus) {
  GtkWorkspace w(kPermissionPromptLook);
  GtkWidget* dialog = w.find("vd-dialog");
  ASSERT_NE(dialog, nullptr);
  Picture p = w.shoot();
  // Dimmed: the screen background seen through the scrim is darker.
  const Argb dimmed = p.at(20, 20);
  // The point (20, 20) is outside the dialog: centred at x = 500 and at most 560 wide, its left
  // edge is at 220 or further right.
  EXPECT_LT(brightness(dimmed), brightness(kBackground) - 120) << hex(dimmed);
  auto b = boundsOf(dialog, w.win.window());
  // (500, 350) is the middle of a 1000 by 700 window; one pixel is allowed for rounding.
  EXPECT_NEAR(b.origin.x + b.size.width / 2, 500, 1);
  EXPECT_NEAR(b.origin.y + b.size.height / 2, 350, 1);
  EXPECT_GE(b.size.width, 280);
  EXPECT_LE(b.size.width, 560);
  // The dialog's surface is MD3's surface-container-high, not dimmed.
  const Argb surface = app::makeBrandTheme().scheme.surfaceContainerHigh;
  // Sampled 12 px inside the left edge at half height. Comparing hex strings makes a mismatch
  // readable in the failure message.
  EXPECT_EQ(hex(p.at(static_cast<int>(b.origin.x) + 12, static_cast<int>(b.origin.y + b.size.height / 2))),
            hex(surface));
  // Keyboard focus is on one of its actions, and the page beneath cannot take it.
  GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(w.win.window()));
  ASSERT_NE(focus, nullptr);
  EXPECT_TRUE(gtk_widget_is_ancestor(focus, dialog));
  // The page is the root widget's first child; the dialog's layer comes after it.
  GtkWidget* content = gtk_widget_get_first_child(w.win.renderer().rootWidget());
  EXPECT_FALSE(gtk_widget_get_can_focus(content));
  // This call really moves the focus. It may report that there was nowhere to go, but if it did
  // move, the new focus must still be inside the dialog.
  EXPECT_FALSE(gtk_widget_child_focus(GTK_WIDGET(w.win.window()), GTK_DIR_TAB_FORWARD) &&
               !gtk_widget_is_ancestor(gtk_root_get_focus(GTK_ROOT(w.win.window())), dialog))
      << "Tab left the dialog";
}

// Each way of closing the prompt, through real X input.
TEST(Dialogs, BackdropEscapeAndButtonsCloseThePromptWithTheirAnswer) {
  struct Case {
    const char* how;
    webview::PermissionDecision reply;
  };
  using enum webview::PermissionDecision;
  for (const Case& c : {Case{"backdrop", deny}, Case{"Escape", deny}, Case{"Deny", deny}, Case{"Allow", allow}}) {
    SCOPED_TRACE(c.how);
    // A fresh workspace for each case, since the previous prompt has been closed by its answer.
    GtkWorkspace w(kPermissionPromptLook);
    ASSERT_NE(w.find("vd-dialog"), nullptr);
    const std::string how = c.how;
    if (how == "backdrop") {
      // Left of the dialog and near the bottom of the window, so the click lands on the backdrop.
      clickAt(w.win.window(), 30, 650);
    } else if (how == "Escape") {
      pressKey(w.win.window(), "Escape");
    } else {
      // Allow is the filled button and Deny the text button, so the style class is enough to tell
      // them apart.
      GtkWidget* button = w.find(how == "Allow" ? "vd-filled" : "vd-text");
      ASSERT_NE(button, nullptr);
      auto b = boundsOf(button, w.win.window());
      clickAt(w.win.window(), static_cast<int>(b.origin.x + b.size.width / 2),
              static_cast<int>(b.origin.y + b.size.height / 2));
    }
    w.win.settle();
    // Checked apart from the reply: three of the four cases expect deny, and a prompt nobody
    // answered must not pass for one of them.
    EXPECT_TRUE(w.prompt->answered);
    EXPECT_EQ(w.prompt->reply, c.reply);
    EXPECT_EQ(w.find("vd-dialog"), nullptr) << "the prompt is gone";
  }
}

TEST(Dialogs, AClickOnTheDialogItselfDoesNotDismissIt) {
  GtkWorkspace w(kPermissionPromptLook);
  GtkWidget* dialog = w.find("vd-dialog");
  ASSERT_NE(dialog, nullptr);
  auto b = boundsOf(dialog, w.win.window());
  // Ten pixels in from the top left corner, so the click hits the dialog and not the backdrop
  // around it.
  clickAt(w.win.window(), static_cast<int>(b.origin.x + 10), static_cast<int>(b.origin.y + 10));
  w.win.settle();
  EXPECT_FALSE(w.prompt->answered);
  EXPECT_NE(w.find("vd-dialog"), nullptr);
}

// A screen that opens one dialog per call, to see what showDialog returns.
struct DialogScreen final : ui::StatefulScreen {
  struct State final : ui::State<DialogScreen> {
    ui::Node build(ui::BuildContext&) override {
      auto frame = ui::coloredBox(kBackground);
      return frame;
    }
    // *out has three states: empty while the dialog is open, holding an empty optional after a
    // dismissal, and holding 7 after OK. The caller's variable must live until the task has
    // finished.
    async::Task<void> open(std::string title, std::optional<std::optional<int>>* out) {
      // Named first: GCC 12 mishandles a capturing lambda converted to a
      // std::function temporary inside a co_await expression.
      std::function<ui::Node(std::function<void(int)>)> build = [title](std::function<void(int)> close) {
        ui::Node d;
        d.kind = ui::NodeKind::AlertDialog;
        d.text = title;
        d.secondaryText = "Choose.";
        ui::Node ok;
        ok.kind = ui::NodeKind::FilledButton;
        ok.text = "OK";
        // Captures close by value, because the button is pressed long after the builder has
        // returned.
        ok.onPressed = [close] { close(7); };
        d.children.push_back(std::move(ok));
        return d;
      };
      *out = co_await ui::showDialog<int>(context(), std::move(build));
    }
  };
  std::shared_ptr<ui::StateBase> createState() const override {
    auto s = std::make_shared<State>();
    last = s;
    return s;
  }
  // Lets the test reach the state without keeping it alive; mutable because createState() is
  // const.
  mutable std::weak_ptr<State> last;
};

TEST(Dialogs, BackdropGivesNoValueAndOnlyTheTopOfStackedDialogsTakesInput) {
  GtkWindowFixture win(900, 600);
  auto screen = std::make_shared<const DialogScreen>();
  // Set before mounting, as DialogScreen brings no theme of its own.
  win.host().setFallbackTheme(std::make_shared<const ui::Theme>(app::makeBrandTheme()));
  win.mount(screen);
  auto state = screen->last.lock();
  ASSERT_NE(state, nullptr);
  std::optional<std::optional<int>> first, second;
  // Each task stays suspended until its dialog closes, so both are detached. The order of the
  // calls puts "Second" on top.
  async::detach(state->open("First", &first));
  async::detach(state->open("Second", &second));
  win.settle();
  win.shoot("stacked-dialogs");

  GtkWidget* app = win.renderer().rootWidget();
  std::vector<GtkWidget*> layers;
  // GTK draws later siblings over earlier ones, so layers[0] is the lower dialog and layers[1] the
  // top one.
  for (GtkWidget* c = gtk_widget_get_first_child(app); c; c = gtk_widget_get_next_sibling(c)) {
    if (gtk_widget_has_css_class(c, "vd-modal-layer")) layers.push_back(c);
  }
  ASSERT_EQ(layers.size(), 2u);
  EXPECT_FALSE(gtk_widget_get_can_target(layers[0]));
  EXPECT_FALSE(gtk_widget_get_can_focus(layers[0]));
  EXPECT_TRUE(gtk_widget_get_can_target(layers[1]));
  GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(win.window()));
  EXPECT_TRUE(focus && gtk_widget_is_ancestor(focus, layers[1])) << "focus is in the top dialog";

  clickAt(win.window(), 20, 20);  // the top backdrop
  win.settle();
  ASSERT_TRUE(second.has_value()) << "the top dialog closed";
  // The outer optional is filled because the task finished; the inner one is empty because no
  // button was pressed.
  EXPECT_FALSE(second->has_value()) << "dismissed: no value";
  EXPECT_FALSE(first.has_value()) << "the lower dialog stays open";
  // The lower dialog takes input again and answers its own button.
  GtkWidget* ok = gtk::findByClass(app, "vd-filled");
  ASSERT_NE(ok, nullptr);
  // Return goes to the focused widget, so the focus must have come back to this button before the
  // key is pressed.
  EXPECT_TRUE(gtk_widget_has_focus(ok));
  pressKey(win.window(), "Return");
  win.settle();
  ASSERT_TRUE(first.has_value());
  // The 7 comes from the OK button's close(7), through showDialog and into *out.
  EXPECT_EQ(*first, std::optional<int>(7));
}

}  // namespace
}  // namespace vd::testing
