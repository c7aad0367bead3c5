/*
 * Derives the CAM16 constants that depend only on the viewing environment, so that colour
 * conversions need not recompute them. make() turns the white point into cone responses, works out
 * how far the eye adapts to it, and then gets the luminance and background factors that finally
 * give the white's achromatic response. standard() runs make() once and hands out the same object
 * from then on.
 */
#include "color/cam/viewing_conditions.h"

#include <algorithm>
#include <cmath>

#include "color/utils/color_utils.h"

namespace vd::color::cam {

ViewingConditions ViewingConditions::make(const math::Vec3& whitePoint, double adaptingLuminance,
                                          double backgroundLstar, double surround,
                                          bool discountingIlluminant) {
  backgroundLstar = std::max(0.1, backgroundLstar);
  surround = math::clampDouble(0.0, 2.0, surround);

  // White point in the CAM16 cone space (M16).
  const double rW = whitePoint[0] * 0.401288 + whitePoint[1] * 0.650173 + whitePoint[2] * -0.051461;
  const double gW = whitePoint[0] * -0.250268 + whitePoint[1] * 1.204414 + whitePoint[2] * 0.045854;
  const double bW = whitePoint[0] * -0.002079 + whitePoint[1] * 0.048952 + whitePoint[2] * 0.953127;

  // Surround 0..2 maps to f 0.8..1.0, and c is interpolated in two pieces that meet at f = 0.9.
  // Surround 1 gives c = 0.59 and surround 2 gives c = 0.69.
  const double f = 0.8 + surround / 10.0;
  const double c = f >= 0.9 ? math::lerp(0.59, 0.69, (f - 0.9) * 10.0)
                            : math::lerp(0.525, 0.59, (f - 0.8) * 10.0);
  // At the standard luminance of about 11.7 and f = 1 this gives d of about 0.85, so adaptation is
  // strong but incomplete.
  double d = discountingIlluminant
                 ? 1.0
                 : f * (1.0 - (1.0 / 3.6) * std::exp((-adaptingLuminance - 42.0) / 92.0));
  d = math::clampDouble(0.0, 1.0, d);
  const double nc = f;
  // With d = 1 each factor scales the white's channel to exactly 100; with d = 0 each factor is 1
  // and nothing adapts.
  const math::Vec3 rgbD{d * (100.0 / rW) + 1.0 - d, d * (100.0 / gW) + 1.0 - d,
                        d * (100.0 / bW) + 1.0 - d};
  const double k = 1.0 / (5.0 * adaptingLuminance + 1.0);
  const double k4 = k * k * k * k;
  const double k4F = 1.0 - k4;
  const double fl = k4 * adaptingLuminance + 0.1 * k4F * k4F * std::cbrt(5.0 * adaptingLuminance);
  // Dividing by the white's Y makes n relative: L* 50 against Y = 100 gives about 0.184, hence z
  // of about 1.91.
  const double n = utils::yFromLstar(backgroundLstar) / whitePoint[1];
  const double z = 1.48 + std::sqrt(n);
  const double nbb = 0.725 / std::pow(n, 0.2);
  const double ncb = nbb;
  const math::Vec3 rgbAFactors{std::pow(fl * rgbD[0] * rW / 100.0, 0.42),
                               std::pow(fl * rgbD[1] * gW / 100.0, 0.42),
                               std::pow(fl * rgbD[2] * bW / 100.0, 0.42)};
  const math::Vec3 rgbA{400.0 * rgbAFactors[0] / (rgbAFactors[0] + 27.13),
                        400.0 * rgbAFactors[1] / (rgbAFactors[1] + 27.13),
                        400.0 * rgbAFactors[2] / (rgbAFactors[2] + 27.13)};
  const double aw = (2.0 * rgbA[0] + rgbA[1] + 0.05 * rgbA[2]) * nbb;
  // The initialiser is positional and nearly all doubles, so it must follow the field order of the
  // struct; two swapped values would still compile.
  return ViewingConditions{n, aw, nbb, ncb, c, nc, rgbD, fl, std::pow(fl, 0.25), z};
}

const ViewingConditions& ViewingConditions::standard() {
  static const ViewingConditions conditions =
      make(utils::kWhitePointD65, (200.0 / math::kPi) * utils::yFromLstar(50.0) / 100.0, 50.0,
           2.0, false);
  return conditions;
}

}  // namespace vd::color::cam
