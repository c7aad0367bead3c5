// Who may take input after a render, and where the keyboard goes, on the
// window's layer rules (ui/layer_rules.h), which the GTK host follows too:
// only the top dialog takes input, an opaque layer hides what lies beneath
// it, a dialog or a layer with controls that appears takes the keyboard to
// its first control, and the keyboard goes back when the last dialog
// closes. This host keeps the focus itself (Win32 has no widgets): it marks
// the inert elements, walks the Tab order with the page as one of its stops
// (ui/focus_order.h), hands the page the keyboard through its surface
// source, and moves the keyboard into the find bar's field and out of it.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "ui/focus_order.h"
#include "ui/layer_rules.h"
#include "ui/node.h"
#include "win32/element.h"
#include "win32/find_bar.h"
#include "win32/reconciler.h"

namespace vd::win32 {

class ModalFocus {
 public:
  struct Hooks {
    std::function<void()> redraw;
    // Screen readers follow the control `serial` (0: the page, whose engine
    // tells them itself).
    std::function<void(std::uint64_t serial)> focusMoved;
  };

  // `window` is the renderer's (none: nothing takes the keyboard).
  ModalFocus(HWND window, const Reconciler& tree, Hooks hooks);
  ModalFocus(const ModalFocus&) = delete;
  ModalFocus& operator=(const ModalFocus&) = delete;

  // Around a render: before it, what was on top; while it goes (the
  // reconciler's hooks), what appeared; after it, who is inert and where the
  // keyboard is now.
  void beforeRender();
  void made(ui::NodeKind parentKind, std::size_t index, Element& e);
  void findBarChanged(Element& bar, FindBar::Change change);
  void afterRender();
  // After a render moved the focus from `before`: a page that got it takes
  // the keyboard where it had it, and a control that took it from the page
  // takes the keyboard too.
  void handOver(std::uint64_t before);
  // The pages stop telling this object of their keyboard (it goes).
  void forgetPages();

  std::uint64_t focused() const noexcept { return focus_; }
  bool ringsShown() const noexcept { return focusVisible_; }
  // The window itself has the keyboard (not the page, not another program).
  bool windowHasKeyboard() const;
  Element* topDialog() const noexcept { return layers_.topDialog(); }
  // The controls of the content (not of dialogs) with a shortcut, and the find bar.
  const std::vector<Element*>& shortcutControls() const noexcept { return shortcutControls_; }
  // The find bar's field while it has the keyboard: what is typed goes there.
  Element* focusedField() const;
  bool pageHasFocus() const;
  // Where screen readers are: the control with the keyboard, or nothing of
  // ours while the page has it.
  std::uint64_t accessibleFocus() const { return pageHasFocus() ? 0 : focus_; }

  // Tab or Shift+Tab, round the window's Tab order.
  void tab(ui::TabDirection direction);
  // A click focuses the control, without a ring.
  void clickOn(Element& control);
  // Enter or Space pressed a control: the rings show, as after Tab.
  void showRings() noexcept { focusVisible_ = true; }
  // The find bar's field takes the keyboard, its text selected.
  void focusField(Element& bar);

  // WM_ACTIVATE: the window is active again (Alt+Tab back) and Windows gave
  // the keyboard to the window; the page, if it had it, takes it back. True
  // when it did.
  bool onActivate(WPARAM wParam);
  // WM_KILLFOCUS: the keyboard went to `to`; `ownWindow` when that is one of
  // the renderer's windows.
  void onKillFocus(HWND to, bool ownWindow);

 private:
  void arrange();
  std::vector<Element*> focusChain() const;
  bool focusUsable(std::uint64_t serial) const;
  void moveFocus(const ui::FocusPlan& plan);
  void settleFindBar();
  void listenToPages();
  void tabFrom(std::uint64_t from, ui::TabDirection direction);
  void enterPage(Element& page, ui::PageEntry where);
  void focusControl(Element& control);
  std::vector<std::uint64_t> dialogSerials() const;

  HWND window_;
  const Reconciler& tree_;
  Hooks hooks_;
  ui::WindowLayers<Element> layers_;
  std::vector<Element*> shortcutControls_;
  std::vector<std::uint64_t> dialogsBefore_;
  Element* newLayer_ = nullptr;  // the first focus-taking layer the render made
  // The find bar opened (its field takes the keyboard) or closed with the
  // keyboard in it (the page takes it back) during the render.
  std::uint64_t barOpened_ = 0;
  bool barClosedWithFocus_ = false;
  std::uint64_t focus_ = 0;              // serial of the focused control
  std::uint64_t focusBeforeDialog_ = 0;  // restored when the last dialog closes
  bool focusVisible_ = false;            // rings show after keyboard use, as in GTK
};

}  // namespace vd::win32
