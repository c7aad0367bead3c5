// CAM16, the colour appearance model under HCT: it supplies hue and chroma.
// Only the correlates HCT uses are kept; tone comes from L*, not from J.
#pragma once

#include "color/cam/viewing_conditions.h"
#include "color/utils/color_utils.h"

namespace vd::color::cam {

struct Cam16 {
  double hue;     // degrees, [0, 360)
  double chroma;  // colourfulness relative to a white of the same brightness, ≥ 0
  double j;       // lightness, 0..100

  // The alpha channel is ignored: appearance is defined for opaque colours.
  static Cam16 fromArgb(Argb argb,
                        const ViewingConditions& conditions = ViewingConditions::standard());
};

}  // namespace vd::color::cam
