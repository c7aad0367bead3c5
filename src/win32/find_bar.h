// The MD3 find bar of the Win32 host, as the GTK host draws it: a search
// field floating at the top end corner of the page, with the match count,
// previous and next arrows and a close button. The workspace decides what
// it says; this only shows it and hands on what the user types and
// presses. Its three buttons are ordinary buttons of the renderer (focus,
// hover, tooltips, UI Automation), made from the nodes buttons() returns.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "ui/node.h"
#include "ui/shortcut_keys.h"
#include "ui/theme.h"
#include "win32/painter.h"
#include "win32/text.h"
#include "win32/text_field.h"

namespace vd::win32 {

class FindBar {
 public:
  // The bar's node for this render. Opening shows the last search again,
  // selected, so that typing replaces it; while open the field is the
  // source, and a render never undoes a key typed since.
  enum class Change { none, opened, closed };
  Change update(const ui::Node& bar);
  bool open() const noexcept { return open_; }

  // Previous, next and close, in that order, for the renderer to make.
  static std::vector<ui::Node> buttons(const ui::Node& bar);

  // The bar's box in `area` (the page's), and its buttons' boxes in it.
  Rect place(const Fonts& fonts, Rect area);
  std::vector<Rect> buttonBoxes(Rect bar) const;

  void paint(Painter& p, const Fonts& fonts, const ui::Theme& theme, Rect bar, bool focused);

  // While the field has the keyboard. True when the key was the field's.
  bool typed(wchar_t unit);
  // Enter (next), Shift+Enter (previous), Escape (closes), the editing keys
  // and Ctrl+V (the clipboard's text, from `window`'s clipboard).
  bool keyDown(WPARAM virtualKey, ui::KeyModifiers modifiers, HWND window);
  // A click on the bar at `x`: in the field, the caret goes there.
  void clickAt(const Fonts& fonts, float x);
  // Screen readers set the field's text through UI Automation.
  void setText(const std::string& utf8);
  // Ctrl+F in an open bar: the field's text is selected again.
  void selectAll() { field_.selectAll(); }

  const TextField& field() const noexcept { return field_; }

 private:
  void edited();
  void shortcut(ui::Shortcut key) const;

  TextField field_;
  Rect fieldBox_;  // where the text goes, as last placed
  TextBlock count_;
  ui::Node node_;  // the callbacks and texts of the last render
  bool open_ = false;
};

}  // namespace vd::win32
