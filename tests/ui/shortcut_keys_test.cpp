// The one rule that turns a key chord into a shortcut, for every host.
#include <gtest/gtest.h>

#include "ui/shortcut_keys.h"

namespace vd::ui {
namespace {

TEST(ShortcutKeys, OnlyTheExactChordsMeanAShortcut) {
  const KeyModifiers none{}, ctrl{.ctrl = true}, shift{.shift = true}, ctrlShift{.ctrl = true, .shift = true},
      alt{.alt = true}, ctrlAlt{.ctrl = true, .alt = true}, altShift{.shift = true, .alt = true},
      ctrlSuper{.ctrl = true, .super = true};
  const struct {
    Key key;
    KeyModifiers modifiers;
    Shortcut expected;
  } cases[] = {
      {Key::f, ctrl, Shortcut::find},
      {Key::f, none, Shortcut::none},  // typing an "f"
      {Key::f, ctrlShift, Shortcut::none},
      // AltGr arrives as Ctrl+Alt on Windows: a character typed with it is the page's.
      {Key::f, ctrlAlt, Shortcut::none},
      {Key::f, ctrlSuper, Shortcut::none},
      {Key::g, ctrl, Shortcut::findNext},
      {Key::g, ctrlShift, Shortcut::findPrevious},
      {Key::g, none, Shortcut::none},
      {Key::g, alt, Shortcut::none},
      {Key::f3, none, Shortcut::findNext},
      {Key::f3, shift, Shortcut::findPrevious},
      {Key::f3, ctrl, Shortcut::none},
      {Key::left, alt, Shortcut::historyBack},
      {Key::left, altShift, Shortcut::historyBack},
      {Key::left, none, Shortcut::none},  // the caret's key
      {Key::left, ctrl, Shortcut::none},
      {Key::other, ctrl, Shortcut::none},
      {Key::other, alt, Shortcut::none},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shortcutFor({c.key, c.modifiers}), c.expected)
        << static_cast<int>(c.key) << " ctrl=" << c.modifiers.ctrl << " shift=" << c.modifiers.shift
        << " alt=" << c.modifiers.alt << " super=" << c.modifiers.super;
  }
}

}  // namespace
}  // namespace vd::ui
