// The window's keys: the find bar's field while it has the keyboard, Tab
// and Shift+Tab round the Tab order, Enter and Space on the focused
// control, Escape on the top dialog, and the shortcuts declared in the tree
// (the find keys, Alt+Left for the Back button), for keys pressed in the
// window and for those the page offers it. Which chord means which shortcut
// is the rule every host shares (ui/shortcut_keys.h); this names Windows'
// virtual-key codes for it.
#pragma once

#include <windows.h>

#include <functional>

#include "ui/shortcut_keys.h"
#include "win32/modal_focus.h"
#include "win32/reconciler.h"

namespace vd::win32 {

class KeyInput {
 public:
  // All borrowed: they outlive this object. `redraw` after a key that
  // changed what is drawn.
  KeyInput(HWND window, const Reconciler& tree, ModalFocus& focus, std::function<void()> redraw);

  // WM_KEYDOWN, or WM_SYSKEYDOWN with Alt (`system`). True when handled.
  bool onKey(WPARAM virtualKey, bool system);
  // WM_CHAR. True when the find bar's field took it.
  bool onChar(WPARAM unit);
  // A key chord, whether pressed in the window or in the page: true only
  // when a shortcut acted.
  bool shortcut(WPARAM virtualKey, ui::KeyModifiers held);

  // The shortcut rule's chord for a virtual-key code.
  static ui::KeyChord chordOf(WPARAM virtualKey, ui::KeyModifiers modifiers);
  // The modifiers held while the message being handled was sent.
  static ui::KeyModifiers heldModifiers();

 private:
  HWND window_;
  const Reconciler& tree_;
  ModalFocus& focus_;
  std::function<void()> redraw_;
};

}  // namespace vd::win32
