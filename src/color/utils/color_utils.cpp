#include "color/utils/color_utils.h"

#include <cmath>

namespace vd::color::utils {
namespace {

// sRGB primaries with the D65 white point (IEC 61966-2-1).
constexpr math::Mat3 kSrgbToXyz{{
    {0.41233895, 0.35762064, 0.18051042},
    {0.2126, 0.7152, 0.0722},
    {0.01932141, 0.11916382, 0.95034478},
}};
constexpr math::Mat3 kXyzToSrgb{{
    {3.2413774792388685, -1.5376652402851851, -0.49885366846268053},
    {-0.9691452513005321, 1.8758853451067872, 0.04156585530208713},
    {0.05562093689691305, -0.20395524564742123, 1.0571799111220335},
}};

// CIE constants as exact rationals, so the L* curve is continuous at its knee.
constexpr double kEpsilon = 216.0 / 24389.0;
constexpr double kKappa = 24389.0 / 27.0;

double labF(double t) {
  return t > kEpsilon ? std::pow(t, 1.0 / 3.0) : (kKappa * t + 16.0) / 116.0;
}

double labInvf(double ft) {
  const double ft3 = ft * ft * ft;
  return ft3 > kEpsilon ? ft3 : (116.0 * ft - 16.0) / kKappa;
}

}  // namespace

double linearized(int rgbComponent) {
  const double normalized = rgbComponent / 255.0;
  if (normalized <= 0.040449936) return normalized / 12.92 * 100.0;
  return std::pow((normalized + 0.055) / 1.055, 2.4) * 100.0;
}

int delinearized(double rgbComponent) {
  const double normalized = rgbComponent / 100.0;
  const double encoded = normalized <= 0.0031308
                             ? normalized * 12.92
                             : 1.055 * std::pow(normalized, 1.0 / 2.4) - 0.055;
  // Clamp in double before converting: the value may be far outside int range
  // (or NaN) for wild inputs, and converting that would be undefined.
  const double rounded = math::roundHalfUp(encoded * 255.0);
  if (!(rounded > 0.0)) return 0;
  if (rounded > 255.0) return 255;
  return static_cast<int>(rounded);
}

Argb argbFromLinrgb(const math::Vec3& linrgb) {
  return argbFromRgb(delinearized(linrgb[0]), delinearized(linrgb[1]), delinearized(linrgb[2]));
}

math::Vec3 xyzFromArgb(Argb argb) {
  const math::Vec3 linear{linearized(redFromArgb(argb)), linearized(greenFromArgb(argb)),
                          linearized(blueFromArgb(argb))};
  return math::matrixMultiply(linear, kSrgbToXyz);
}

Argb argbFromXyz(double x, double y, double z) {
  return argbFromLinrgb(math::matrixMultiply({x, y, z}, kXyzToSrgb));
}

double yFromLstar(double lstar) { return 100.0 * labInvf((lstar + 16.0) / 116.0); }

double lstarFromY(double y) { return labF(y / 100.0) * 116.0 - 16.0; }

double lstarFromArgb(Argb argb) {
  const double y = xyzFromArgb(argb)[1];
  return 116.0 * labF(y / 100.0) - 16.0;
}

Argb argbFromLstar(double lstar) {
  const int component = delinearized(yFromLstar(lstar));
  return argbFromRgb(component, component, component);
}

}  // namespace vd::color::utils
