#include "win32/key_input.h"

#include <utility>

namespace vd::win32 {

using ui::NodeKind;

KeyInput::KeyInput(HWND window, const Reconciler& tree, ModalFocus& focus, std::function<void()> redraw)
    : window_(window), tree_(tree), focus_(focus), redraw_(std::move(redraw)) {}

ui::KeyChord KeyInput::chordOf(WPARAM virtualKey, ui::KeyModifiers modifiers) {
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

ui::KeyModifiers KeyInput::heldModifiers() {
  auto held = [](int key) { return GetKeyState(key) < 0; };
  return {held(VK_CONTROL), held(VK_SHIFT), held(VK_MENU), held(VK_LWIN) || held(VK_RWIN)};
}

bool KeyInput::onKey(WPARAM key, bool system) {
  ui::KeyModifiers held = heldModifiers();
  // Bit 29 of a system key's lParam, not the key state, says Alt is held.
  if (system) held.alt = true;
  if (Element* bar = focus_.focusedField(); bar && bar->findBar->keyDown(key, held, window_)) {
    redraw_();
    return true;
  }
  if (!system) {
    switch (key) {
      case VK_TAB:
        focus_.tab(held.shift ? ui::TabDirection::backward : ui::TabDirection::forward);
        return true;
      case VK_RETURN: case VK_SPACE:
        if (Element* e = tree_.find(focus_.focused()); e && isButton(e->kind) && e->enabled() && !e->inert) {
          focus_.showRings();
          e->press();
          return true;
        }
        break;
      case VK_ESCAPE:
        if (Element* top = focus_.topDialog()) {
          top->press();
          return true;
        }
        break;
      default:
        break;
    }
  }
  return shortcut(key, held);
}

bool KeyInput::onChar(WPARAM unit) {
  Element* bar = focus_.focusedField();
  if (!bar || !bar->findBar->typed(static_cast<wchar_t>(unit))) return false;
  redraw_();
  return true;
}

bool KeyInput::shortcut(WPARAM key, ui::KeyModifiers held) {
  const ui::Shortcut s = ui::shortcutFor(chordOf(key, held));
  if (s == ui::Shortcut::none || focus_.topDialog()) return false;
  const bool findKey = s == ui::Shortcut::find || s == ui::Shortcut::findNext || s == ui::Shortcut::findPrevious;
  for (Element* c : focus_.shortcutControls()) {
    if (c->kind == NodeKind::FindBar) {
      if (!findKey || c->inert) continue;
      // Ctrl+F in an open bar takes the keyboard back to its field.
      if (s == ui::Shortcut::find && c->isOpenField()) focus_.focusField(*c);
      auto action = c->node.onShortcut;  // a copy: the call may render
      if (action) action(s);
      return true;
    }
    if (c->node.shortcut == s && c->enabled() && !c->inert) {
      c->press();
      return true;
    }
  }
  return false;
}

}  // namespace vd::win32
