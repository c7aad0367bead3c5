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

}  // namespace
}  // namespace vd::webview
