// Which key chord means which shortcut, written once for every host: each
// host only names its native key (a GDK keyval, a Windows virtual-key code)
// as one of these keys, with the modifiers held.
#pragma once

#include <cstdint>

#include "ui/node.h"

namespace vd::ui {

enum class Key {
  other,  // any key no shortcut uses
  f,
  g,
  f3,
  left,   // the arrow key, the keypad's too
};

struct KeyModifiers {
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool super = false;
  friend bool operator==(const KeyModifiers&, const KeyModifiers&) = default;
};

struct KeyChord {
  Key key = Key::other;
  KeyModifiers modifiers;
};

// A key in the host's own code (a Windows virtual-key code on the Win32
// host), with the modifiers held: how a key pressed where the host's
// toolkit never saw it (a page whose engine keeps the keyboard in a process
// of its own) reaches the host's shortcuts.
struct NativeKey {
  std::uint32_t code = 0;
  KeyModifiers modifiers;
};

// The shortcut the chord means; none for every other chord, so that the
// page gets the key.
Shortcut shortcutFor(const KeyChord& chord);

}  // namespace vd::ui
