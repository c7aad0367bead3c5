// The viewing conditions CAM16 needs: the environment a colour is seen in.
//
// Only the standard conditions are used by the product (sRGB's D65 white,
// an adapting luminance of a mid-grey page, a grey background of L* 50,
// average surround), and every derived constant is fixed by them, so they
// are computed once.
#pragma once

#include "color/utils/math_utils.h"

namespace vd::color::cam {

struct ViewingConditions {
  double n;        // background luminance relative to white, 0..1
  double aw;       // achromatic response of the white point
  double nbb;      // background induction factor
  double ncb;      // chromatic induction factor (equal to nbb in CAM16)
  double c;        // impact of surround on lightness
  double nc;       // chromatic induction of the surround
  math::Vec3 rgbD; // per-channel degree-of-adaptation factors
  double fl;       // luminance-level adaptation factor
  double fLRoot;   // fl^0.25, used on every conversion
  double z;        // base exponent of lightness

  // whitePoint in XYZ (Y = 100); adaptingLuminance in cd/m²; backgroundLstar
  // is raised to 0.1 at least because a black background makes n zero and
  // the model divides by a power of n; surround 0 (dark) .. 2 (average).
  static ViewingConditions make(const math::Vec3& whitePoint, double adaptingLuminance,
                                double backgroundLstar, double surround,
                                bool discountingIlluminant);

  // sRGB conditions: D65, a page of L* 50 lit at 200/π · Y(50)/100 cd/m².
  static const ViewingConditions& standard();
};

}  // namespace vd::color::cam
