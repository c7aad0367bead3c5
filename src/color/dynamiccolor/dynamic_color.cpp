#include "color/dynamiccolor/dynamic_color.h"

#include <algorithm>
#include <cmath>

#include "color/contrast/contrast.h"

namespace vd::color::dynamiccolor {

bool tonePrefersLightForeground(double tone) { return math::roundHalfUp(tone) < 60.0; }

double foregroundTone(double bgTone, double ratio) {
  const double lighterTone = contrast::lighterUnsafe(bgTone, ratio);
  const double darkerTone = contrast::darkerUnsafe(bgTone, ratio);
  const double lighterRatio = contrast::ratioOfTones(lighterTone, bgTone);
  const double darkerRatio = contrast::ratioOfTones(darkerTone, bgTone);
  if (tonePrefersLightForeground(bgTone)) {
    // When neither side reaches a very high goal (e.g. 13:1 on a mid tone)
    // and both fall short by about as much, stay light: flipping to dark
    // would make text jump from white to black as contrast rises.
    const bool negligibleDifference = std::abs(lighterRatio - darkerRatio) < 0.1 &&
                                      lighterRatio < ratio && darkerRatio < ratio;
    return lighterRatio >= ratio || lighterRatio >= darkerRatio || negligibleDifference
               ? lighterTone
               : darkerTone;
  }
  return darkerRatio >= ratio || darkerRatio >= lighterRatio ? darkerTone : lighterTone;
}

const palettes::TonalPalette& RoleResolver::palette(PaletteRole role) const {
  switch (role) {
    case PaletteRole::primary: return scheme_.primary;
    case PaletteRole::secondary: return scheme_.secondary;
    case PaletteRole::tertiary: return scheme_.tertiary;
    case PaletteRole::neutral: return scheme_.neutral;
    case PaletteRole::neutralVariant: return scheme_.neutralVariant;
    case PaletteRole::error: return scheme_.error;
  }
  return scheme_.neutral;
}

Argb RoleResolver::argb(Role role) {
  return palette(dynamicColor(role).palette).tone(tone(role));
}

double RoleResolver::tone(Role role) {
  auto& cached = tones_[static_cast<std::size_t>(role)];
  if (!cached) cached = computeTone(role);
  return *cached;
}

double RoleResolver::pairTone(Role role, const DynamicColor& color, const ToneDeltaPair& pair) {
  const bool isDark = scheme_.isDark;
  const double level = scheme_.contrastLevel;
  const double bgTone = tone(color.background(scheme_));

  const bool aIsNearer = pair.polarity == TonePolarity::nearer ||
                         (pair.polarity == TonePolarity::lighter && !isDark) ||
                         (pair.polarity == TonePolarity::darker && isDark);
  const Role nearer = aIsNearer ? pair.roleA : pair.roleB;
  const Role farther = aIsNearer ? pair.roleB : pair.roleA;
  const DynamicColor& nearColor = dynamicColor(nearer);
  const DynamicColor& farColor = dynamicColor(farther);
  // Away from the background: towards white in dark schemes, black in light.
  const double expansionDir = isDark ? 1.0 : -1.0;
  const double delta = pair.delta;

  // First each meets its own contrast goal; a tone that already does is kept.
  const double nContrast = nearColor.contrastCurve->get(level);
  const double fContrast = farColor.contrastCurve->get(level);
  const double nInitial = nearColor.tone(scheme_);
  double nTone = contrast::ratioOfTones(bgTone, nInitial) >= nContrast
                     ? nInitial
                     : foregroundTone(bgTone, nContrast);
  const double fInitial = farColor.tone(scheme_);
  double fTone = contrast::ratioOfTones(bgTone, fInitial) >= fContrast
                     ? fInitial
                     : foregroundTone(bgTone, fContrast);
  if (level < 0.0) {
    // Reduced contrast: go to the least tone that still meets the goal.
    nTone = foregroundTone(bgTone, nContrast);
    fTone = foregroundTone(bgTone, fContrast);
  }

  // Then keep them `delta` apart: push the farther one out, and if it hits
  // the end of the tone range, pull the nearer one back.
  if ((fTone - nTone) * expansionDir < delta) {
    fTone = math::clampDouble(0.0, 100.0, nTone + delta * expansionDir);
    if ((fTone - nTone) * expansionDir < delta) {
      nTone = math::clampDouble(0.0, 100.0, fTone - delta * expansionDir);
    }
  }

  // Leave the 50..59 band (see tonePrefersLightForeground).
  const auto moveBoth = [&] {
    if (expansionDir > 0.0) {
      nTone = 60.0;
      fTone = std::max(fTone, nTone + delta * expansionDir);
    } else {
      nTone = 49.0;
      fTone = std::min(fTone, nTone + delta * expansionDir);
    }
  };
  if (50.0 <= nTone && nTone < 60.0) {
    moveBoth();
  } else if (50.0 <= fTone && fTone < 60.0) {
    if (pair.stayTogether) {
      moveBoth();
    } else {
      fTone = expansionDir > 0.0 ? 60.0 : 49.0;
    }
  }
  return role == nearer ? nTone : fTone;
}

double RoleResolver::computeTone(Role role) {
  const DynamicColor& color = dynamicColor(role);
  if (color.toneDeltaPair) return pairTone(role, color, *color.toneDeltaPair);

  double answer = color.tone(scheme_);
  if (color.background == nullptr || !color.contrastCurve) return answer;

  const double bgTone = tone(color.background(scheme_));
  const double desiredRatio = color.contrastCurve->get(scheme_.contrastLevel);
  if (contrast::ratioOfTones(bgTone, answer) < desiredRatio) {
    answer = foregroundTone(bgTone, desiredRatio);
  }
  if (scheme_.contrastLevel < 0.0) answer = foregroundTone(bgTone, desiredRatio);
  if (color.isBackground && 50.0 <= answer && answer < 60.0) {
    answer = contrast::ratioOfTones(49.0, bgTone) >= desiredRatio ? 49.0 : 60.0;
  }
  if (color.secondBackground == nullptr) return answer;

  // Two backgrounds (text drawn on either of a pair of fills): meet the goal
  // against both, from whichever side the backgrounds favour.
  const double bgTone1 = bgTone;
  const double bgTone2 = tone(color.secondBackground(scheme_));
  const double upper = std::max(bgTone1, bgTone2);
  const double lower = std::min(bgTone1, bgTone2);
  if (contrast::ratioOfTones(upper, answer) >= desiredRatio &&
      contrast::ratioOfTones(lower, answer) >= desiredRatio) {
    return answer;
  }
  const double lightOption = contrast::lighter(upper, desiredRatio);
  const double darkOption = contrast::darker(lower, desiredRatio);
  const bool prefersLight =
      tonePrefersLightForeground(bgTone1) || tonePrefersLightForeground(bgTone2);
  if (prefersLight) return lightOption < 0.0 ? 100.0 : lightOption;
  const int available = (lightOption != -1.0 ? 1 : 0) + (darkOption != -1.0 ? 1 : 0);
  if (available == 1) return lightOption != -1.0 ? lightOption : darkOption;
  return darkOption < 0.0 ? 0.0 : darkOption;
}

}  // namespace vd::color::dynamiccolor
