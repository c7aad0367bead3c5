// Finds the sRGB colour for a requested hue, chroma and tone.
//
// Not every HCT triple exists in sRGB: chroma is bounded by the gamut and the
// bound depends on hue and tone. The solver keeps hue and tone and returns
// the in-gamut colour whose chroma is closest to the request (so asking for
// too much chroma yields the most colourful colour of that hue and tone).
#pragma once

#include "color/utils/color_utils.h"

namespace vd::color::cam {

// hue in degrees (any value; wrapped into [0, 360)); chroma ≥ 0 (negative
// counts as 0); tone 0..100 (values outside give black or white).
Argb solveToArgb(double hueDegrees, double chroma, double tone);

}  // namespace vd::color::cam
