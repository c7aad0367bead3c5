// The real workspace, driven by the scripted web view, drawn offscreen by the
// Win32 renderer and read back as pixels: the same values the GTK client's
// pictures are checked against. No window: these run without a display.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "app/brand_theme.h"
#include "support/expected_look.h"
#include "support/look_workspace.h"
#include "support/scripted_webview.h"
#include "support/tester.h"
#include "webview/controller.h"
#include "win32/testing/offscreen.h"

namespace vd::testing {
namespace {

using Argb = std::uint32_t;
using win32::OffscreenImage;

const ui::Theme kTheme = app::makeBrandTheme();
const Argb kPrimary = kTheme.primary();

std::string hex(Argb c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "#%08X", c);
  return buf;
}

bool similar(Argb a, Argb b, int tolerance) {
  for (int shift : {0, 8, 16}) {
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > tolerance) return false;
  }
  return true;
}

int brightness(Argb c) { return static_cast<int>(((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF)) / 3; }

// Pixels near `color` in [x0, x1) x [y0, y1).
int count(const OffscreenImage& p, int x0, int y0, int x1, int y1, Argb color, int tolerance = 0) {
  int n = 0;
  for (int y = std::max(0, y0); y < std::min(p.height, y1); ++y) {
    for (int x = std::max(0, x0); x < std::min(p.width, x1); ++x) n += similar(p.at(x, y), color, tolerance) ? 1 : 0;
  }
  return n;
}

const OffscreenImage::Placed* placed(const OffscreenImage& p, ui::NodeKind kind, const std::string& name = "") {
  for (const auto& e : p.placed) {
    if (e.kind == kind && (name.empty() || e.name == name)) return &e;
  }
  return nullptr;
}

int ix(float v) { return static_cast<int>(v); }

// The workspace as the Win32 renderer draws it offscreen, from the tree
// the headless tester keeps.
struct Win32Workspace final : LookWorkspace {
  Tester tester;

  Win32Workspace() = default;
  // Mounted, in the look's state.
  explicit Win32Workspace(const Look& look) { look.reach(*this); }
  ~Win32Workspace() {
    tester.unmount();
    tester.pump();
  }
  // Drawn at `width` x `height` and kept as screens/<name>.png.
  OffscreenImage shoot(const char* name, int width, int height, double scale = 1) {
    OffscreenImage p = win32::renderOffscreen(tester.tree(), width, height, scale);
    EXPECT_EQ(p.width, static_cast<int>(width * scale));
    const std::string path = std::string(VELORIN_SCREENS_DIR) + "/" + name + ".png";
    EXPECT_TRUE(win32::savePng(p, std::wstring(path.begin(), path.end()))) << path;
    return p;
  }
  // The look's picture, at its size and under its name.
  OffscreenImage shoot(const Look& look) { return shoot(look.name, look.width, look.height); }

 private:
  void show(std::shared_ptr<const ui::Screen> root) override {
    tester.mount(std::move(root));
    tester.pump();
  }
  void settle() override { tester.pump(); }
};

// The card's left and right edge on the picture's middle row: its 1 px border.
std::pair<int, int> cardEdges(const OffscreenImage& p) {
  int left = -1, right = -1;
  for (int x = 0; x < p.width; ++x) {
    if (similar(p.at(x, p.height / 2), kCardBorder, 6)) {
      if (left < 0) left = x;
      right = x;
    }
  }
  return {left, right};
}

TEST(Win32Look, StartShowsTheSpinnerOnTheScreenBackgroundAndThePrimaryBarAlongTheTop) {
  Win32Workspace w(kStartLook);
  const OffscreenImage p = w.shoot(kStartLook);
  ASSERT_FALSE(p.pixels.empty());
  for (auto [x, y] : {std::pair{600 - 60, 400}, {600 + 60, 400}, {600, 400 - 60}, {600, 400 + 60}, {20, 780}}) {
    EXPECT_EQ(hex(p.at(x, y)), hex(kScreenBackground)) << "at " << x << "," << y;
  }
  const int half = kSpinnerSize / 2;
  EXPECT_GT(count(p, 600 - half, 400 - half, 600 + half, 400 + half, kPrimary, 8), 20) << "the spinner";
  EXPECT_EQ(count(p, 0, 0, 1200, 800, kPrimary, 8),
            count(p, 600 - half, 400 - half, 600 + half, 400 + half, kPrimary, 8) +
                count(p, 0, 0, 1200, kBarHeight, kPrimary, 8))
      << "primary only in the spinner's square and the bar";
  for (int y = 0; y < kBarHeight; ++y) EXPECT_GT(count(p, 0, y, 1200, y + 1, kPrimary, 2), 100) << "row " << y;
  EXPECT_EQ(count(p, 0, kBarHeight, 1200, kBarHeight + 1, kPrimary, 30), 0) << "the bar is 3 px tall";
}

TEST(Win32Look, TheCardIs460WideCentredWithTheOrangeIconAlone) {
  for (const Look* look : {&kCardWideLook, &kCardNarrowLook}) {
    const int width = look->width;
    SCOPED_TRACE(width);
    Win32Workspace w(*look);
    const OffscreenImage p = w.shoot(*look);
    auto [left, right] = cardEdges(p);
    ASSERT_GE(left, 0) << "no card border on the middle row";
    EXPECT_EQ(left + right + 1, width) << "centred";
    if (width > 600) {
      EXPECT_EQ(right - left + 1, kCardWidth);
      EXPECT_EQ(hex(p.at(20, 400)), hex(kScreenBackground)) << "the backdrop";
    } else {
      EXPECT_GT(left, 8) << "the card keeps a margin";
      EXPECT_LT(right - left + 1, kCardWidth);
    }
    EXPECT_EQ(count(p, width / 2 - 24, 60, width / 2 + 24, 120, kScreenBackground), 48 * 60) << "the spinner is hidden";
    const auto* icon = placed(p, ui::NodeKind::Icon);
    ASSERT_NE(icon, nullptr);
    const int inIcon = count(p, ix(icon->x), ix(icon->y), ix(icon->x + icon->w), ix(icon->y + icon->h), kWarningOrange, 4);
    EXPECT_GT(inIcon, 100);
    EXPECT_EQ(count(p, 0, 0, width, 800, kWarningOrange, 4), inIcon) << "orange nowhere but in the icon";
    // The buttons take the card's inner width, both the same.
    const auto* retry = placed(p, ui::NodeKind::FilledButton, "Try again");
    const auto* home = placed(p, ui::NodeKind::OutlinedButton, "Open home");
    ASSERT_TRUE(retry && home);
    EXPECT_EQ(retry->w, home->w);
    EXPECT_GT(retry->w, static_cast<float>(right - left + 1 - 80));
    EXPECT_LT(retry->w, static_cast<float>(right - left + 1));
  }
}

TEST(Win32Look, TryAgainIsFilledInPrimaryAndTakesTheFocusAndOpenHomeIsOutlined) {
  Win32Workspace w(kLoadErrorLook);
  const OffscreenImage p = w.shoot(kLoadErrorLook);
  EXPECT_EQ(p.focused, "Try again") << "focus moves to the card's first control when it appears";
  const auto* retry = placed(p, ui::NodeKind::FilledButton, "Try again");
  ASSERT_NE(retry, nullptr);
  EXPECT_EQ(retry->h, 40);
  const int y = ix(retry->y + retry->h / 2);
  // A strip at the button's left end, clear of its icon, label and corners:
  // the focus shows no state layer before the keyboard is used.
  EXPECT_EQ(count(p, ix(retry->x) + 20, y - 4, ix(retry->x) + 60, y + 4, kPrimary, 2), 40 * 8);
  const auto* home = placed(p, ui::NodeKind::OutlinedButton, "Open home");
  ASSERT_NE(home, nullptr);
  const int hy = ix(home->y + home->h / 2);
  EXPECT_EQ(hex(p.at(ix(home->x) + 40, hy)), hex(kWhite)) << "transparent inside";
  const Argb outline = p.at(ix(home->x + home->w / 2), ix(home->y));
  EXPECT_TRUE(similar(outline, overWhite(kPrimary, 0.35), 6)) << hex(outline);
}

TEST(Win32Look, BackFloatsOverTheCardAtTheBottomRight) {
  Win32Workspace w(kCardWithBackLook);
  const OffscreenImage p = w.shoot(kCardWithBackLook);
  const auto* fab = placed(p, ui::NodeKind::SmallFab, "Back");
  ASSERT_NE(fab, nullptr);
  EXPECT_EQ(ix(fab->x + fab->w), 1200 - kFabInset);
  EXPECT_EQ(ix(fab->y + fab->h), 800 - kFabInset);
  EXPECT_EQ(ix(fab->w), kFabSize);
  EXPECT_EQ(hex(p.at(ix(fab->x) + 4, ix(fab->y) + 20)), hex(kWhite));
  EXPECT_GT(count(p, ix(fab->x), ix(fab->y), ix(fab->x) + kFabSize, ix(fab->y) + kFabSize, kPrimary, 10), 20)
      << "the primary arrow";
  // The MD3 elevation: darker than the backdrop just below the button.
  EXPECT_LT(brightness(p.at(ix(fab->x) + 20, ix(fab->y + fab->h) + 2)), brightness(kScreenBackground));
}

TEST(Win32Look, ThePromptIsCentredOverADimmedWindow) {
  Win32Workspace w(kPermissionPromptLook);
  const OffscreenImage p = w.shoot(kPermissionPromptLook);
  // The MD3 scrim: the scheme's scrim colour at 32 % over the screen background.
  auto over = [](Argb top, double a, Argb under, int shift) {
    return static_cast<Argb>(((top >> shift) & 0xFF) * a + ((under >> shift) & 0xFF) * (1 - a) + 0.5) << shift;
  };
  const Argb scrim = kTheme.scheme.scrim;
  const Argb expected = 0xFF000000u | over(scrim, 0.32, kScreenBackground, 16) | over(scrim, 0.32, kScreenBackground, 8) |
                        over(scrim, 0.32, kScreenBackground, 0);
  EXPECT_TRUE(similar(p.at(20, 20), expected, 3)) << hex(p.at(20, 20)) << " vs " << hex(expected);
  EXPECT_LT(brightness(p.at(20, 20)), brightness(kScreenBackground) - 60);
  const auto* dialog = placed(p, ui::NodeKind::AlertDialog);
  ASSERT_NE(dialog, nullptr);
  EXPECT_NEAR(dialog->x + dialog->w / 2, 500, 1);
  EXPECT_NEAR(dialog->y + dialog->h / 2, 350, 1);
  EXPECT_GE(dialog->w, kDialogMinWidth);
  EXPECT_LE(dialog->w, kDialogMaxWidth);
  EXPECT_EQ(hex(p.at(ix(dialog->x) + 12, ix(dialog->y + dialog->h / 2))), hex(kTheme.scheme.surfaceContainerHigh));
  EXPECT_TRUE(p.focused == "Deny" || p.focused == "Allow") << "focus is in the prompt, not on " << p.focused;
}

// Everything in logical pixels: at 200 % the same card is twice as many
// physical pixels wide, still centred.
TEST(Win32Look, AtTwiceTheDpiTheCardIsTwiceAsWide) {
  Win32Workspace w(kCardWideLook);
  const OffscreenImage p = w.shoot("panel-wide-200", kCardWideLook.width, kCardWideLook.height, 2.0);
  auto [left, right] = cardEdges(p);
  EXPECT_NEAR(right - left + 1, 2 * kCardWidth, 1);
  EXPECT_NEAR(left + right + 1, 2400, 1);
}

// The find bar as the GTK host draws it: a pill of the high surface
// container at the top end corner, 12 from the top and 16 from the end,
// the search with its count, and three 40 px buttons at its end.
TEST(Win32Look, TheFindBarFloatsAtTheTopEndCornerWithTheSearchAndItsCount) {
  Win32Workspace w;
  w.web.setAutoComplete(true);
  w.mount();
  w.controller().raiseLoadingState(webview::LoadingState::navigationCompleted);
  w.tester.pump();
  const ui::Node* bar = w.tester.find(ui::NodeKind::FindBar);
  ASSERT_NE(bar, nullptr);
  bar->onShortcut(ui::Shortcut::find);
  w.tester.pump();
  w.tester.find(ui::NodeKind::FindBar)->onTextChanged("ledger");
  w.tester.pump();
  w.raise([](auto& c) { c.raiseFindResult({1, 3}); });
  const OffscreenImage p = w.shoot("find-bar", 1280, 800);
  EXPECT_EQ(p.focused, "Find in page") << "the field has the keyboard";
  const auto* found = placed(p, ui::NodeKind::FindBar);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(ix(found->x + found->w), 1280 - 16);
  EXPECT_EQ(ix(found->y), 12);
  EXPECT_EQ(ix(found->h), 56);
  const Argb container = kTheme.scheme.surfaceContainerHigh;
  EXPECT_EQ(hex(p.at(ix(found->x) + 40, ix(found->y) + 4)), hex(container));
  EXPECT_EQ(hex(p.at(ix(found->x + found->w) - 4, ix(found->y + found->h / 2))), hex(container));
  EXPECT_NE(hex(p.at(ix(found->x) + 2, ix(found->y) + 2)), hex(container)) << "rounded corners";
  EXPECT_LT(brightness(p.at(ix(found->x + found->w / 2), ix(found->y + found->h) + 2)), brightness(kWhite))
      << "the bar's shadow";
  float right = found->x + found->w - 8;
  for (const char* name : {"Close find bar", "Next match", "Previous match"}) {
    const auto* b = placed(p, ui::NodeKind::TextButton, name);
    ASSERT_NE(b, nullptr) << name;
    EXPECT_EQ(b->w, 40);
    EXPECT_EQ(b->x + b->w, right) << name;
    right = b->x;
    const int inIcon =
        count(p, ix(b->x) + 8, ix(b->y) + 8, ix(b->x) + 32, ix(b->y) + 32, kTheme.scheme.onSurfaceVariant, 40);
    EXPECT_GT(inIcon, 15) << name << ": its icon in the variant colour";
  }
  // The typed search in the text colour at the field's start, the count
  // in the variant colour just before the arrows.
  const int textX = ix(found->x) + 40;
  EXPECT_GT(count(p, textX, ix(found->y) + 16, textX + 60, ix(found->y) + 40, kTheme.scheme.onSurface, 40), 20);
  EXPECT_GT(count(p, ix(right) - 50, ix(found->y) + 16, ix(right), ix(found->y) + 40,
                  kTheme.scheme.onSurfaceVariant, 40),
            10);
}

}  // namespace
}  // namespace vd::testing
