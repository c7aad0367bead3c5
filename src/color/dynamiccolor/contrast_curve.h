// A contrast goal that depends on the user's contrast level.
#pragma once

#include "color/utils/math_utils.h"

namespace vd::color::dynamiccolor {

// Contrast ratios (1..21) at the four anchor levels; between anchors the
// goal is interpolated linearly, beyond -1 and 1 it holds at the ends.
struct ContrastCurve {
  double low;     // contrast level -1
  double normal;  // 0
  double medium;  // 0.5
  double high;    // 1

  constexpr double get(double contrastLevel) const {
    if (contrastLevel <= -1.0) return low;
    if (contrastLevel < 0.0) return math::lerp(low, normal, (contrastLevel - -1.0) / 1.0);
    if (contrastLevel < 0.5) return math::lerp(normal, medium, (contrastLevel - 0.0) / 0.5);
    if (contrastLevel < 1.0) return math::lerp(medium, high, (contrastLevel - 0.5) / 0.5);
    return high;
  }
};

}  // namespace vd::color::dynamiccolor
