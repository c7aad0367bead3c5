#include "win32/key_input.h"

namespace vd::win32 {

ui::KeyChord keyChord(WPARAM virtualKey, ui::KeyModifiers modifiers) {
  ui::Key key = ui::Key::other;
  switch (virtualKey) {
    case 'F': key = ui::Key::f; break;
    case 'G': key = ui::Key::g; break;
    case VK_F3: key = ui::Key::f3; break;
    // The keypad's arrow arrives as VK_LEFT too while Num Lock is off.
    case VK_LEFT: key = ui::Key::left; break;
    default: break;
  }
  return {key, modifiers};
}

ui::KeyModifiers heldModifiers() {
  auto held = [](int key) { return GetKeyState(key) < 0; };
  return {held(VK_CONTROL), held(VK_SHIFT), held(VK_MENU), held(VK_LWIN) || held(VK_RWIN)};
}

}  // namespace vd::win32
