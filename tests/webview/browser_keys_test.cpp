// The browser keys, as every backend maps them: which key and modifiers do
// what, and which leave the key to the page.
#include "webview/browser_keys.h"

#include <gtest/gtest.h>

namespace vd::webview {
namespace {

TEST(BrowserKeys, EachKeyDoesItsActionOnlyWithItsModifiers) {
  using K = BrowserKey;
  using A = BrowserAction;
  const KeyModifiers none{}, ctrl{true}, shift{false, true}, ctrlShift{true, true}, alt{false, false, true},
      ctrlAlt{true, false, true}, super{false, false, false, true};
  struct Case {
    BrowserKey key;
    KeyModifiers modifiers;
    BrowserAction action;
  };
  const Case cases[] = {
      {K::f5, none, A::reload},           {K::f5, shift, A::reloadBypassingCache},
      {K::f5, ctrl, A::reloadBypassingCache}, {K::f5, ctrlShift, A::none},
      {K::f5, alt, A::none},              {K::r, ctrl, A::reload},
      {K::r, ctrlShift, A::reloadBypassingCache}, {K::r, none, A::none},
      {K::r, ctrlAlt, A::none},           {K::plus, ctrl, A::zoomIn},
      {K::plus, ctrlShift, A::zoomIn},    {K::plus, none, A::none},
      {K::minus, ctrl, A::zoomOut},       {K::zero, ctrl, A::zoomReset},
      {K::zero, ctrlShift, A::none},      {K::zero, none, A::none},
      {K::left, alt, A::goBack},          {K::right, alt, A::goForward},
      {K::left, none, A::none},           {K::left, ctrlAlt, A::none},
      {K::back, none, A::goBack},         {K::forward, shift, A::goForward},
      {K::p, ctrl, A::print},             {K::p, super, A::none},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(browserAction(c.key, c.modifiers), c.action)
        << "key " << static_cast<int>(c.key) << " ctrl " << c.modifiers.ctrl << " shift " << c.modifiers.shift
        << " alt " << c.modifiers.alt << " super " << c.modifiers.super;
  }
  EXPECT_EQ(browserAction(MouseSideButton::back), A::goBack);
  EXPECT_EQ(browserAction(MouseSideButton::forward), A::goForward);
}

// Both engines zoom on these steps: a fault here shows on both.
TEST(BrowserKeys, ZoomStepsFromLevelToLevelAndStopAtTheEnds) {
  struct Case {
    double from;
    int steps;
    double to;
  };
  const Case cases[] = {
      {1.0, 1, 1.1},   {1.0, -1, 0.9},  {1.0, 3, 1.5},  {1.1, -2, 0.9},
      {3.0, 1, 3.0},   {0.3, -1, 0.3},  {1.0, 20, 3.0}, {1.0, -20, 0.3},
      {0.6699, 1, 0.8},  // an engine's rounding of 0.67 is that step, not below it
      {1.05, 1, 1.1},  {1.05, -1, 1.0},  // a level between steps goes to the next step
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(nextZoomLevel(c.from, c.steps), c.to) << c.from << " by " << c.steps;
  }
}

}  // namespace
}  // namespace vd::webview
