// The theme every screen reads from its place in the window.
#pragma once

#include <string>

#include "color/color_scheme.h"

namespace vd::ui {

// The look of filled buttons, the same in every state (enabled, hovered,
// focused, pressed and disabled).
struct FilledButtonStyle {
  double cornerRadius = 16;
  double outlineWidth = 0;
  int labelWeight = 800;
  friend bool operator==(const FilledButtonStyle&, const FilledButtonStyle&) = default;
};

struct Theme {
  color::ColorScheme scheme{};
  bool dark = false;
  FilledButtonStyle filledButton;
  std::string locale = "en-US";
  bool rightToLeft = false;

  color::Argb primary() const noexcept { return scheme.primary; }
};

}  // namespace vd::ui
