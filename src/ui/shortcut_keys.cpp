#include "ui/shortcut_keys.h"

namespace vd::ui {

Shortcut shortcutFor(const KeyChord& chord) {
  const KeyModifiers& m = chord.modifiers;
  // Back in history whatever else is held with Alt, as browsers do.
  if (chord.key == Key::left) return m.alt ? Shortcut::historyBack : Shortcut::none;
  // ---- Find in page: only the exact chord, so that Ctrl+Alt+F and the
  // like stay the page's (AltGr is Ctrl+Alt on Windows).
  const KeyModifiers ctrl{.ctrl = true}, ctrlShift{.ctrl = true, .shift = true}, shift{.shift = true};
  switch (chord.key) {
    case Key::f:
      return m == ctrl ? Shortcut::find : Shortcut::none;
    case Key::g:
      if (m == ctrl) return Shortcut::findNext;
      return m == ctrlShift ? Shortcut::findPrevious : Shortcut::none;
    case Key::f3:
      if (m == KeyModifiers{}) return Shortcut::findNext;
      return m == shift ? Shortcut::findPrevious : Shortcut::none;
    default:
      return Shortcut::none;
  }
}

}  // namespace vd::ui
