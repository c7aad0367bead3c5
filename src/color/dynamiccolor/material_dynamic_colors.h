// The Material colour roles and the rule that gives each its tone.
//
// A role names a palette, a preferred tone, and optionally what it must
// stand out against (one or two background roles and a contrast curve) and
// a partner it must keep a tone distance from. These are the 2021
// Material colour rules, for schemes whose variant only chooses palettes
// (tonal spot); the fidelity and monochrome special cases are not needed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "color/dynamiccolor/contrast_curve.h"
#include "color/dynamiccolor/dynamic_scheme.h"

namespace vd::color::dynamiccolor {

enum class Role : std::uint8_t {
  primary, onPrimary, primaryContainer, onPrimaryContainer, inversePrimary,
  primaryFixed, primaryFixedDim, onPrimaryFixed, onPrimaryFixedVariant,
  secondary, onSecondary, secondaryContainer, onSecondaryContainer,
  secondaryFixed, secondaryFixedDim, onSecondaryFixed, onSecondaryFixedVariant,
  tertiary, onTertiary, tertiaryContainer, onTertiaryContainer,
  tertiaryFixed, tertiaryFixedDim, onTertiaryFixed, onTertiaryFixedVariant,
  error, onError, errorContainer, onErrorContainer,
  background, onBackground,
  surface, onSurface, surfaceVariant, onSurfaceVariant,
  surfaceDim, surfaceBright, surfaceContainerLowest, surfaceContainerLow,
  surfaceContainer, surfaceContainerHigh, surfaceContainerHighest,
  inverseSurface, inverseOnSurface, surfaceTint,
  outline, outlineVariant, shadow, scrim,
};
inline constexpr std::size_t kRoleCount = static_cast<std::size_t>(Role::scrim) + 1;

enum class PaletteRole : std::uint8_t { primary, secondary, tertiary, neutral, neutralVariant, error };

// Which member of a tone pair sits closer to the background.
enum class TonePolarity : std::uint8_t {
  darker,   // roleA is the darker one
  lighter,  // roleA is the lighter one
  nearer,   // roleA is nearer the background
  farther,  // roleA is farther from the background
};

// Two roles whose tones must differ by at least `delta` (e.g. a container
// and the colour drawn beside it), so they stay distinguishable whatever
// contrast adjustment moves them.
struct ToneDeltaPair {
  Role roleA;
  Role roleB;
  double delta;
  TonePolarity polarity;
  // When one of the pair must leave the 50..59 tone band (see dynamic_color.h),
  // move both so they stay on the same side of it.
  bool stayTogether;
};

using ToneRule = double (*)(const DynamicScheme&);
using BackgroundRule = Role (*)(const DynamicScheme&);

struct DynamicColor {
  PaletteRole palette;
  ToneRule tone;                      // the preferred tone before contrast adjustment
  bool isBackground;                  // things are drawn on it
  BackgroundRule background;          // nullptr: no contrast goal
  BackgroundRule secondBackground;    // nullptr: only one background
  std::optional<ContrastCurve> contrastCurve;
  std::optional<ToneDeltaPair> toneDeltaPair;
};

const DynamicColor& dynamicColor(Role role);

}  // namespace vd::color::dynamiccolor
