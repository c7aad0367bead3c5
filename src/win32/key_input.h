// Windows' keys named for the shortcut rule that every host shares
// (ui/shortcut_keys.h): a virtual-key code and the modifiers held.
#pragma once

#include <windows.h>

#include "ui/shortcut_keys.h"

namespace vd::win32 {

ui::KeyChord keyChord(WPARAM virtualKey, ui::KeyModifiers modifiers);

// The modifiers held while the message being handled was sent.
ui::KeyModifiers heldModifiers();

}  // namespace vd::win32
