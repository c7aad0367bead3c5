// What the painters of each family of node kinds (painters.h) read beyond
// the element they draw.
#pragma once

#include <cstdint>

#include "ui/theme.h"
#include "win32/animation_clock.h"
#include "win32/element.h"
#include "win32/painter.h"
#include "win32/text.h"

namespace vd::win32 {

// Which control has the keyboard and which the pointer, for the state
// layers and the focus ring.
struct ControlStates {
  std::uint64_t focus = 0;     // the element with the keyboard focus
  bool focusVisible = false;   // rings show after keyboard use, as in GTK
  bool windowFocused = true;   // the window has the keyboard, not the page or another program
  std::uint64_t hover = 0;
  std::uint64_t pressed = 0;

  bool hasKeyboard(const Element& e) const noexcept { return windowFocused && e.serial == focus; }
  bool ringOn(const Element& e) const noexcept { return focusVisible && hasKeyboard(e); }
};

struct PaintContext {
  Painter& painter;
  const Fonts& fonts;
  const ui::Theme& theme;
  const ControlStates& states;
  const AnimationClock& clock;
};

}  // namespace vd::win32
