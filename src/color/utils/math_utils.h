// Small numeric helpers shared by the colour module.
//
// Several of these mirror the rounding and wrapping rules of the reference
// implementation (which runs on JavaScript numbers) so that results agree
// bit for bit, not merely to within a tolerance.
#pragma once

#include <array>
#include <cmath>

namespace vd::color::math {

inline constexpr double kPi = 3.141592653589793;

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<Vec3, 3>;

// -1, 0 or 1.
inline double signum(double x) { return x < 0.0 ? -1.0 : (x == 0.0 ? 0.0 : 1.0); }

// Linear interpolation; `amount` in [0, 1] stays between `start` and `stop`.
// Written as (1 - t)·a + t·b rather than a + t·(b - a) because the two differ
// in the last bit, and contrast curves feed that bit into tone decisions.
inline double lerp(double start, double stop, double amount) {
  return (1.0 - amount) * start + amount * stop;
}

inline double clampDouble(double lo, double hi, double x) {
  return x < lo ? lo : (x > hi ? hi : x);
}

inline int clampInt(int lo, int hi, int x) { return x < lo ? lo : (x > hi ? hi : x); }

// Rounds halves towards +infinity (2.5 → 3, -2.5 → -2). std::round rounds
// halves away from zero, which differs for negative halves; tone thresholds
// such as "round(tone) < 60" must agree with the reference exactly.
inline double roundHalfUp(double x) {
  const double f = std::floor(x);
  return (x - f >= 0.5) ? f + 1.0 : f;  // x - floor(x) is exact for doubles
}

// Wraps any angle into [0, 360). NaN stays NaN.
inline double sanitizeDegrees(double degrees) {
  degrees = std::fmod(degrees, 360.0);
  if (degrees < 0.0) degrees += 360.0;
  return degrees;
}

// Row vector times matrix rows, summed left to right (the order is part of
// the bit-exact contract).
inline Vec3 matrixMultiply(const Vec3& v, const Mat3& m) {
  return {v[0] * m[0][0] + v[1] * m[0][1] + v[2] * m[0][2],
          v[0] * m[1][0] + v[1] * m[1][1] + v[2] * m[1][2],
          v[0] * m[2][0] + v[1] * m[2][1] + v[2] * m[2][2]};
}

}  // namespace vd::color::math
