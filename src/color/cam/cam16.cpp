/*
 * Converts an sRGB colour to hue, chroma and lightness in one forward pass: linear RGB, XYZ,
 * adapted cone responses, opponent axes, then the correlates. The HCT solver inverts the same
 * formulas with constants folded into its own matrices, so a coefficient changed here must change
 * there too.
 */
#include "color/cam/cam16.h"

#include <cmath>

namespace vd::color::cam {

Cam16 Cam16::fromArgb(Argb argb, const ViewingConditions& vc) {
  const double redL = utils::linearized(utils::redFromArgb(argb));
  const double greenL = utils::linearized(utils::greenFromArgb(argb));
  const double blueL = utils::linearized(utils::blueFromArgb(argb));
  const double x = 0.41233895 * redL + 0.35762064 * greenL + 0.18051042 * blueL;
  const double y = 0.2126 * redL + 0.7152 * greenL + 0.0722 * blueL;
  const double z = 0.01932141 * redL + 0.11916382 * greenL + 0.95034478 * blueL;

  // XYZ → cone responses (M16), then chromatic adaptation.
  const double rC = 0.401288 * x + 0.650173 * y - 0.051461 * z;
  const double gC = -0.250268 * x + 1.204414 * y + 0.045854 * z;
  const double bC = -0.002079 * x + 0.048952 * y + 0.953127 * z;
  const double rD = vc.rgbD[0] * rC;
  const double gD = vc.rgbD[1] * gC;
  const double bD = vc.rgbD[2] * bC;

  // Post-adaptation non-linear compression.
  const double rAF = std::pow(vc.fl * std::abs(rD) / 100.0, 0.42);
  const double gAF = std::pow(vc.fl * std::abs(gD) / 100.0, 0.42);
  const double bAF = std::pow(vc.fl * std::abs(bD) / 100.0, 0.42);
  // The power was taken of the magnitude, since a negative base would give NaN; the sign returns
  // here. Results stay within ±400.
  const double rA = math::signum(rD) * 400.0 * rAF / (rAF + 27.13);
  const double gA = math::signum(gD) * 400.0 * gAF / (gAF + 27.13);
  const double bA = math::signum(bD) * 400.0 * bAF / (bAF + 27.13);

  // Opponent axes: redness-greenness a, yellowness-blueness b.
  const double a = (11.0 * rA + -12.0 * gA + bA) / 11.0;
  const double b = (rA + gA - 2.0 * bA) / 9.0;
  const double u = (20.0 * rA + 20.0 * gA + 21.0 * bA) / 20.0;
  const double p2 = (40.0 * rA + 20.0 * gA + bA) / 20.0;

  const double atanDegrees = std::atan2(b, a) * 180.0 / math::kPi;
  // atan2 gives -180 to 180 degrees, so -30 becomes 330.
  const double hue = atanDegrees < 0.0     ? atanDegrees + 360.0
                     : atanDegrees >= 360.0 ? atanDegrees - 360.0
                                            : atanDegrees;

  const double ac = p2 * vc.nbb;
  // Black gives 0; a response equal to the white point's gives 100.
  const double j = 100.0 * std::pow(ac / vc.aw, vc.c * vc.z);

  // Eccentricity: perceived colourfulness varies with hue.
  const double huePrime = hue < 20.14 ? hue + 360.0 : hue;
  const double eHue = 0.25 * (std::cos(huePrime * math::kPi / 180.0 + 2.0) + 3.8);
  const double p1 = 50000.0 / 13.0 * eHue * vc.nc * vc.ncb;
  // For black both a, b and u are 0; the 0.305 keeps this 0 / 0.305 = 0 instead of NaN.
  const double t = p1 * std::sqrt(a * a + b * b) / (u + 0.305);
  const double alpha = std::pow(t, 0.9) * std::pow(1.64 - std::pow(0.29, vc.n), 0.73);
  // Scaling by the root of lightness makes chroma fall to 0 at black.
  const double chroma = alpha * std::sqrt(j / 100.0);
  return Cam16{hue, chroma, j};
}

}  // namespace vd::color::cam
