// Conversions between sRGB ARGB, linear RGB, CIE XYZ and L* (CIE lightness).
//
// Ranges: 8-bit channels are 0..255; linear RGB and XYZ are scaled to
// 0..100 (Y = 100 is the white point); L* is 0..100. Out-of-range inputs are
// clamped on the way back to 8 bits rather than rejected.
#pragma once

#include <cstdint>

#include "color/utils/math_utils.h"

namespace vd::color {

using Argb = std::uint32_t;

namespace utils {

constexpr Argb argbFromRgb(int red, int green, int blue) {
  return 0xFF000000u | (static_cast<Argb>(red & 0xFF) << 16) |
         (static_cast<Argb>(green & 0xFF) << 8) | static_cast<Argb>(blue & 0xFF);
}
constexpr int redFromArgb(Argb argb) { return static_cast<int>((argb >> 16) & 0xFFu); }
constexpr int greenFromArgb(Argb argb) { return static_cast<int>((argb >> 8) & 0xFFu); }
constexpr int blueFromArgb(Argb argb) { return static_cast<int>(argb & 0xFFu); }

// 8-bit sRGB channel (0..255) → linear channel (0..100).
double linearized(int rgbComponent);
// Linear channel (0..100) → 8-bit sRGB channel, rounded and clamped to 0..255.
int delinearized(double rgbComponent);

// Linear RGB (0..100 each) → opaque ARGB; components outside 0..100 clamp.
Argb argbFromLinrgb(const math::Vec3& linrgb);
math::Vec3 xyzFromArgb(Argb argb);
Argb argbFromXyz(double x, double y, double z);

// Relative luminance Y (0..100) ↔ L* (0..100).
double yFromLstar(double lstar);
double lstarFromY(double y);

double lstarFromArgb(Argb argb);
// The grey of lightness `lstar`; below 0 gives black, above 100 white.
Argb argbFromLstar(double lstar);

// D65, the white point of sRGB, in XYZ scaled so that Y = 100.
inline constexpr math::Vec3 kWhitePointD65{95.047, 100.0, 108.883};

}  // namespace utils
}  // namespace vd::color
