// The Tab order with a page among the window's controls, as a host whose
// toolkit cannot walk into the page follows it.
#include "ui/focus_order.h"

#include <gtest/gtest.h>

namespace vd::ui {
namespace {

TEST(FocusOrder, TabGoesRoundThePageAndTheControlsAndEntersThePageAtTheRightEnd) {
  constexpr auto F = TabDirection::forward;
  constexpr auto B = TabDirection::backward;
  // Each element is one stop in Tab order, and true marks the page; positions in the cases below
  // are indexes into these lists.
  const std::vector<bool> pageThenBack{true, false};            // the page and the floating Back button
  const std::vector<bool> cardButtons{false, false, false};      // the card covers the page
  const std::vector<bool> controlPageControl{false, true, false};
  const std::vector<bool> pageAlone{true};
  struct Case {
    const char* name;
    const std::vector<bool>* order;
    // No value means that nothing has the focus.
    std::optional<std::size_t> from;
    TabDirection direction;
    TabTarget expected;
  };
  // The target is a position plus how to enter it. From 1 of 2 stops, forward wraps to 0; that is
  // the page, so it is entered at its first element. From 0 of 3 controls, backward wraps to 2. A
  // control has no inner end to choose, so its entry is resume. Position 7 lies outside a list of
  // 3, so the search starts over at 0.
  const Case cases[] = {
      {"the page lets go forward: Back", &pageThenBack, 0, F, {1, PageEntry::resume}},
      {"Tab on Back: round into the page's first element", &pageThenBack, 1, F, {0, PageEntry::first}},
      {"Shift+Tab on Back: into the page's last element", &pageThenBack, 1, B, {0, PageEntry::last}},
      {"the page lets go backward: round to Back", &pageThenBack, 0, B, {1, PageEntry::resume}},
      {"a page alone takes the keyboard round again", &pageAlone, 0, F, {0, PageEntry::first}},
      {"a page alone, backward", &pageAlone, 0, B, {0, PageEntry::last}},
      {"controls only, round the end", &cardButtons, 2, F, {0, PageEntry::resume}},
      {"controls only, back round the start", &cardButtons, 0, B, {2, PageEntry::resume}},
      {"into a page between controls", &controlPageControl, 0, F, {1, PageEntry::first}},
      {"into it from after it", &controlPageControl, 2, B, {1, PageEntry::last}},
      {"nothing focused: the first stop", &pageThenBack, std::nullopt, F, {0, PageEntry::first}},
      {"nothing focused, backward: the last stop", &pageThenBack, std::nullopt, B, {1, PageEntry::resume}},
      {"a stop that went away counts as none", &cardButtons, 7, F, {0, PageEntry::resume}},
  };
  for (const auto& c : cases) {
    // The case name is printed on failure, since all cases share this line.
    EXPECT_EQ(nextTabStop(*c.order, c.from, c.direction), c.expected) << c.name;
  }
  // With no stops there is nowhere to go, so the result is no value rather than position 0.
  EXPECT_EQ(nextTabStop({}, std::nullopt, F), std::nullopt);
}

}  // namespace
}  // namespace vd::ui
