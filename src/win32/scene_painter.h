// Draws the tree: the window's whole picture for WM_PAINT (and for still
// pictures), or one piece of it for the overlay window that shows it over
// the page. It walks the elements and hands each to the painter of its
// family (components/painters.h).
#pragma once

#include <windows.h>
#include <d2d1.h>

#include <cstdint>
#include <optional>

#include "win32/animation_clock.h"
#include "win32/components/paint_context.h"
#include "win32/element.h"
#include "win32/reconciler.h"
#include "win32/text.h"

namespace vd::win32 {

// What a picture shows beyond the tree: the controls' states, the tooltip
// and its box, and the window's scale.
struct Scene {
  ControlStates states;
  Element* tooltipOwner = nullptr;
  std::optional<Rect> tooltip;
  double scale = 1;
};

class ScenePainter {
 public:
  // All borrowed: they outlive the painter.
  ScenePainter(ID2D1Factory* factory, const Fonts& fonts, const AnimationClock& clock, const Reconciler& tree)
      : factory_(factory), fonts_(fonts), clock_(clock), tree_(tree) {}

  void paintAll(ID2D1RenderTarget* target, const Scene& scene) const;
  // An overlay's picture: the element `serial` (0: the tooltip) drawn as in
  // the window, moved to the overlay's origin (physical pixels in the
  // window's client area).
  void paintPiece(ID2D1RenderTarget* target, const Scene& scene, std::uint64_t serial, POINT origin) const;

 private:
  void paint(const PaintContext& c, Element& e, bool inSnackbar) const;
  void paintTooltip(const PaintContext& c, const Scene& scene) const;
  D2D1_COLOR_F clearColour() const;

  ID2D1Factory* factory_;
  const Fonts& fonts_;
  const AnimationClock& clock_;
  const Reconciler& tree_;
};

}  // namespace vd::win32
