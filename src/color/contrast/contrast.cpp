/*
 * Converts between tones and contrast ratios by way of relative luminance Y. lighter() and
 * darker() invert the ratio formula, verify the result and return -1 if it leaves the tone range;
 * the Unsafe variants replace that -1 with white or black.
 */
#include "color/contrast/contrast.h"

#include <algorithm>
#include <cmath>

#include "color/utils/color_utils.h"

namespace vd::color::contrast {
namespace {

// Solving for a ratio in Y and converting back can land a hair short of the
// goal; up to this much short still counts as a solution.
constexpr double kRatioTolerance = 0.04;
// See lighter() in the header.
constexpr double kToneHedge = 0.4;

}  // namespace

double ratioOfYs(double y1, double y2) {
  const double lighterY = std::max(y1, y2);
  const double darkerY = (lighterY == y2) ? y1 : y2;
  // Y runs to 100 here, so the WCAG offset 0.05 becomes 5: white on black is 105 / 5 = 21.
  return (lighterY + 5.0) / (darkerY + 5.0);
}

double ratioOfTones(double toneA, double toneB) {
  toneA = math::clampDouble(0.0, 100.0, toneA);
  toneB = math::clampDouble(0.0, 100.0, toneB);
  return ratioOfYs(utils::yFromLstar(toneA), utils::yFromLstar(toneB));
}

double lighter(double tone, double ratio) {
  if (tone < 0.0 || tone > 100.0) return -1.0;
  const double darkY = utils::yFromLstar(tone);
  // For tone 50 and ratio 4.5, Y is about 18.4 and the solution about 100.4, beyond white, so the
  // range check below returns -1.
  const double lightY = ratio * (darkY + 5.0) - 5.0;
  const double realContrast = ratioOfYs(lightY, darkY);
  const double delta = std::abs(realContrast - ratio);
  if (realContrast < ratio && delta > kRatioTolerance) return -1.0;
  const double answer = utils::lstarFromY(lightY) + kToneHedge;
  if (answer < 0.0 || answer > 100.0) return -1.0;
  return answer;
}

double darker(double tone, double ratio) {
  if (tone < 0.0 || tone > 100.0) return -1.0;
  const double lightY = utils::yFromLstar(tone);
  // For tone 100 and ratio 4.5 this is 105 / 4.5 - 5, about 18.3 or L* 49.9, and the answer is
  // 49.5. An unreachable ratio makes darkY negative, which the final range check rejects.
  const double darkY = ((lightY + 5.0) / ratio) - 5.0;
  const double realContrast = ratioOfYs(lightY, darkY);
  const double delta = std::abs(realContrast - ratio);
  if (realContrast < ratio && delta > kRatioTolerance) return -1.0;
  const double answer = utils::lstarFromY(darkY) - kToneHedge;
  if (answer < 0.0 || answer > 100.0) return -1.0;
  return answer;
}

double lighterUnsafe(double tone, double ratio) {
  const double safe = lighter(tone, ratio);
  return safe < 0.0 ? 100.0 : safe;
}

double darkerUnsafe(double tone, double ratio) {
  const double safe = darker(tone, ratio);
  return safe < 0.0 ? 0.0 : safe;
}

}  // namespace vd::color::contrast
