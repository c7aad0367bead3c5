// Where every element goes: the width it asks for, its height at a width,
// and its box in its parent's, in logical pixels, with the MD3 sizes of
// ui/metrics.h that the GTK host's style sheet gives its widgets.
#pragma once

#include "win32/element.h"
#include "win32/painter.h"
#include "win32/text.h"

namespace vd::win32 {

class Layout {
 public:
  explicit Layout(const Fonts& fonts) : fonts_(fonts) {}

  float naturalWidth(Element& e);
  float heightFor(Element& e, float width);
  // Places `e` in `area` and everything below it.
  void arrange(Element& e, Rect area);

  // What a snackbar keeps beside its message: its paddings, the message's
  // room at its end, its actions (`actionsWidth` wide) and its close button.
  static float snackbarChrome(const Element& snackbar, float actionsWidth);

 private:
  float actionsWidth(Element& dialog);
  void arrangeSnackbar(Element& e, Rect area);

  const Fonts& fonts_;
};

}  // namespace vd::win32
