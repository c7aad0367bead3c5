// The solver works in linear RGB at a fixed luminance Y (tone fixes Y). Two
// paths:
//  1. Newton iteration on CAM16 lightness J, inverting CAM16 for the
//     requested hue and chroma; exact when the answer lies inside the gamut.
//  2. Otherwise the answer is on the gamut boundary: the plane of constant Y
//     cuts the RGB cube in a polygon, and we bisect along its edges for the
//     requested hue, stopping at the 8-bit quantisation planes so that the
//     bisection ends as soon as the rounded colour cannot change any more.
#include "color/cam/hct_solver.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "color/cam/viewing_conditions.h"

namespace vd::color::cam {
namespace {

using math::Mat3;
using math::Vec3;

// Linear RGB (0..100) → cone responses, already multiplied by the standard
// viewing conditions' degree of adaptation and fl/100, so that one matrix
// product replaces the per-channel steps of the forward CAM16 transform.
constexpr Mat3 kScaledDiscountFromLinrgb{{
    {0.001200833568784504, 0.002389694492170889, 0.0002795742885861124},
    {0.0005891086651375999, 0.0029785502573438758, 0.0003270666104008398},
    {0.00010146692491640572, 0.0005364214359186694, 0.0032979401770712076},
}};
// The inverse of the matrix above.
constexpr Mat3 kLinrgbFromScaledDiscount{{
    {1373.2198709594231, -1100.4251190754821, -7.278681089101213},
    {-271.815969077903, 559.6580465940733, -32.46047482791194},
    {1.9622899599665666, -57.173814538844006, 308.7233197812385},
}};
constexpr Vec3 kYFromLinrgb{0.2126, 0.7152, 0.0722};

// Linear values at which the rounded 8-bit channel steps: the linearisation
// of (i + 0.5) / 255 for i = 0..254. Bisection stops once two critical planes
// are adjacent, since nothing between them changes the rounded result.
std::array<double, 255> makeCriticalPlanes() {
  std::array<double, 255> planes{};
  for (std::size_t i = 0; i < planes.size(); ++i) {
    const double normalized = (static_cast<double>(i) + 0.5) / 255.0;
    planes[i] = normalized <= 0.040449936
                    ? normalized / 12.92 * 100.0
                    : std::pow((normalized + 0.055) / 1.055, 2.4) * 100.0;
  }
  return planes;
}

const std::array<double, 255>& criticalPlanes() {
  static const std::array<double, 255> planes = makeCriticalPlanes();
  return planes;
}

// Wraps an angle into [0, 2π). The +8π keeps the dividend positive for any
// difference of two angles in [-π, π], which fmod needs to wrap forwards.
double sanitizeRadians(double angle) { return std::fmod(angle + math::kPi * 8.0, math::kPi * 2.0); }

// The sRGB transfer function without rounding: linear 0..100 → 0..255.
double trueDelinearized(double rgbComponent) {
  const double normalized = rgbComponent / 100.0;
  const double encoded = normalized <= 0.0031308
                             ? normalized * 12.92
                             : 1.055 * std::pow(normalized, 1.0 / 2.4) - 0.055;
  return encoded * 255.0;
}

double chromaticAdaptation(double component) {
  const double af = std::pow(std::abs(component), 0.42);
  return math::signum(component) * 400.0 * af / (af + 27.13);
}

// CAM16 hue in radians, (-π, π], of a linear RGB colour.
double hueOf(const Vec3& linrgb) {
  const Vec3 scaledDiscount = math::matrixMultiply(linrgb, kScaledDiscountFromLinrgb);
  const double rA = chromaticAdaptation(scaledDiscount[0]);
  const double gA = chromaticAdaptation(scaledDiscount[1]);
  const double bA = chromaticAdaptation(scaledDiscount[2]);
  const double a = (11.0 * rA + -12.0 * gA + bA) / 11.0;
  const double b = (rA + gA - 2.0 * bA) / 9.0;
  return std::atan2(b, a);
}

// True if going counter-clockwise from a, b comes before c.
bool areInCyclicOrder(double a, double b, double c) {
  return sanitizeRadians(b - a) < sanitizeRadians(c - a);
}

// Where `mid` lies between source and target, as a fraction.
double intercept(double source, double mid, double target) {
  return (mid - source) / (target - source);
}

Vec3 lerpPoint(const Vec3& source, double t, const Vec3& target) {
  return {source[0] + (target[0] - source[0]) * t, source[1] + (target[1] - source[1]) * t,
          source[2] + (target[2] - source[2]) * t};
}

// The point on segment source–target whose `axis` coordinate is `coordinate`.
Vec3 setCoordinate(const Vec3& source, double coordinate, const Vec3& target, std::size_t axis) {
  return lerpPoint(source, intercept(source[axis], coordinate, target[axis]), target);
}

bool isBounded(double x) { return 0.0 <= x && x <= 100.0; }

constexpr Vec3 kNone{-1.0, -1.0, -1.0};

// The n-th (0..11) intersection of the plane of luminance y with an edge of
// the RGB cube (each edge fixes two channels at 0 or 100), or kNone when the
// plane misses that edge.
Vec3 nthVertex(double y, int n) {
  const double kR = kYFromLinrgb[0];
  const double kG = kYFromLinrgb[1];
  const double kB = kYFromLinrgb[2];
  const double coordA = n % 4 <= 1 ? 0.0 : 100.0;
  const double coordB = n % 2 == 0 ? 0.0 : 100.0;
  if (n < 4) {
    const double g = coordA;
    const double b = coordB;
    const double r = (y - g * kG - b * kB) / kR;
    return isBounded(r) ? Vec3{r, g, b} : kNone;
  }
  if (n < 8) {
    const double b = coordA;
    const double r = coordB;
    const double g = (y - r * kR - b * kB) / kG;
    return isBounded(g) ? Vec3{r, g, b} : kNone;
  }
  const double r = coordA;
  const double g = coordB;
  const double b = (y - r * kR - g * kG) / kB;
  return isBounded(b) ? Vec3{r, g, b} : kNone;
}

struct Segment {
  Vec3 left;
  Vec3 right;
};

// The edge of the constant-luminance polygon whose hue range contains the
// target hue.
Segment bisectToSegment(double y, double targetHue) {
  Vec3 left = kNone;
  Vec3 right = kNone;
  double leftHue = 0.0;
  double rightHue = 0.0;
  bool initialized = false;
  bool uncut = true;
  for (int n = 0; n < 12; ++n) {
    const Vec3 mid = nthVertex(y, n);
    if (mid[0] < 0.0) continue;
    const double midHue = hueOf(mid);
    if (!initialized) {
      left = mid;
      right = mid;
      leftHue = midHue;
      rightHue = midHue;
      initialized = true;
      continue;
    }
    if (uncut || areInCyclicOrder(leftHue, midHue, rightHue)) {
      uncut = false;
      if (areInCyclicOrder(leftHue, targetHue, midHue)) {
        right = mid;
        rightHue = midHue;
      } else {
        left = mid;
        leftHue = midHue;
      }
    }
  }
  return {left, right};
}

Vec3 midpoint(const Vec3& a, const Vec3& b) {
  return {(a[0] + b[0]) / 2.0, (a[1] + b[1]) / 2.0, (a[2] + b[2]) / 2.0};
}

int criticalPlaneBelow(double x) { return static_cast<int>(std::floor(x - 0.5)); }
int criticalPlaneAbove(double x) { return static_cast<int>(std::ceil(x - 0.5)); }

// Narrows the segment, one channel at a time, until each channel's ends
// round to neighbouring 8-bit values; the midpoint is then the answer.
Vec3 bisectToLimit(double y, double targetHue) {
  Segment segment = bisectToSegment(y, targetHue);
  Vec3 left = segment.left;
  double leftHue = hueOf(left);
  Vec3 right = segment.right;
  const auto& planes = criticalPlanes();
  for (std::size_t axis = 0; axis < 3; ++axis) {
    if (left[axis] == right[axis]) continue;
    int lPlane = -1;
    int rPlane = 255;
    if (left[axis] < right[axis]) {
      lPlane = criticalPlaneBelow(trueDelinearized(left[axis]));
      rPlane = criticalPlaneAbove(trueDelinearized(right[axis]));
    } else {
      lPlane = criticalPlaneAbove(trueDelinearized(left[axis]));
      rPlane = criticalPlaneBelow(trueDelinearized(right[axis]));
    }
    // Eight halvings cover the 255 planes.
    for (int i = 0; i < 8; ++i) {
      if (std::abs(rPlane - lPlane) <= 1) break;
      const int mPlane = static_cast<int>(std::floor((lPlane + rPlane) / 2.0));
      const Vec3 mid =
          setCoordinate(left, planes[static_cast<std::size_t>(mPlane)], right, axis);
      const double midHue = hueOf(mid);
      if (areInCyclicOrder(leftHue, targetHue, midHue)) {
        right = mid;
        rPlane = mPlane;
      } else {
        left = mid;
        leftHue = midHue;
        lPlane = mPlane;
      }
    }
  }
  return midpoint(left, right);
}

double inverseChromaticAdaptation(double adapted) {
  const double adaptedAbs = std::abs(adapted);
  const double base = std::max(0.0, 27.13 * adaptedAbs / (400.0 - adaptedAbs));
  return math::signum(adapted) * std::pow(base, 1.0 / 0.42);
}

// Newton's method on J for the luminance y; 0 (transparent black, never a
// valid answer) when the colour falls outside sRGB.
Argb findResultByJ(double hueRadians, double chroma, double y) {
  // sqrt(y)·11 is close to J for mid-range colours; Newton converges in a
  // few steps from there.
  double j = std::sqrt(y) * 11.0;
  const ViewingConditions& vc = ViewingConditions::standard();
  const double tInnerCoeff = 1.0 / std::pow(1.64 - std::pow(0.29, vc.n), 0.73);
  const double eHue = 0.25 * (std::cos(hueRadians + 2.0) + 3.8);
  const double p1 = eHue * (50000.0 / 13.0) * vc.nc * vc.ncb;
  const double hSin = std::sin(hueRadians);
  const double hCos = std::cos(hueRadians);
  for (int iterationRound = 0; iterationRound < 5; ++iterationRound) {
    const double jNormalized = j / 100.0;
    const double alpha = chroma == 0.0 || j == 0.0 ? 0.0 : chroma / std::sqrt(jNormalized);
    const double t = std::pow(alpha * tInnerCoeff, 1.0 / 0.9);
    const double ac = vc.aw * std::pow(jNormalized, 1.0 / vc.c / vc.z);
    const double p2 = ac / vc.nbb;
    const double gamma = 23.0 * (p2 + 0.305) * t / (23.0 * p1 + 11.0 * t * hCos + 108.0 * t * hSin);
    const double a = gamma * hCos;
    const double b = gamma * hSin;
    const double rA = (460.0 * p2 + 451.0 * a + 288.0 * b) / 1403.0;
    const double gA = (460.0 * p2 - 891.0 * a - 261.0 * b) / 1403.0;
    const double bA = (460.0 * p2 - 220.0 * a - 6300.0 * b) / 1403.0;
    const Vec3 scaled{inverseChromaticAdaptation(rA), inverseChromaticAdaptation(gA),
                      inverseChromaticAdaptation(bA)};
    const Vec3 linrgb = math::matrixMultiply(scaled, kLinrgbFromScaledDiscount);
    if (linrgb[0] < 0.0 || linrgb[1] < 0.0 || linrgb[2] < 0.0) return 0;
    const double fnj = kYFromLinrgb[0] * linrgb[0] + kYFromLinrgb[1] * linrgb[1] +
                       kYFromLinrgb[2] * linrgb[2];
    if (fnj <= 0.0) return 0;
    if (iterationRound == 4 || std::abs(fnj - y) < 0.002) {
      // A little above 100 is rounding noise, not out of gamut.
      if (linrgb[0] > 100.01 || linrgb[1] > 100.01 || linrgb[2] > 100.01) return 0;
      return utils::argbFromLinrgb(linrgb);
    }
    // Y grows roughly with J², so step with the derivative of that.
    j = j - (fnj - y) * j / (2.0 * fnj);
  }
  return 0;
}

}  // namespace

Argb solveToArgb(double hueDegrees, double chroma, double tone) {
  // Greys (and tones at the ends, where only black or white exist) need no
  // search. Written as negations so that a NaN chroma counts as grey and a
  // NaN tone as black instead of reaching the search.
  if (!(chroma >= 0.0001) || !(tone >= 0.0001) || tone > 99.9999) {
    return utils::argbFromLstar(tone);
  }
  hueDegrees = math::sanitizeDegrees(hueDegrees);
  const double hueRadians = hueDegrees / 180.0 * math::kPi;
  const double y = utils::yFromLstar(tone);
  if (const Argb exact = findResultByJ(hueRadians, chroma, y); exact != 0) return exact;
  return utils::argbFromLinrgb(bisectToLimit(y, hueRadians));
}

}  // namespace vd::color::cam
