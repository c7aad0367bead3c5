// The Material Design 3 colour roles of one scheme, as opaque 0xAARRGGBB.
#pragma once

#include <cstdint>

namespace vd::color {

using Argb = std::uint32_t;

struct ColorScheme {
  Argb primary, onPrimary, primaryContainer, onPrimaryContainer, inversePrimary;
  Argb primaryFixed, primaryFixedDim, onPrimaryFixed, onPrimaryFixedVariant;
  Argb secondary, onSecondary, secondaryContainer, onSecondaryContainer;
  Argb secondaryFixed, secondaryFixedDim, onSecondaryFixed, onSecondaryFixedVariant;
  Argb tertiary, onTertiary, tertiaryContainer, onTertiaryContainer;
  Argb tertiaryFixed, tertiaryFixedDim, onTertiaryFixed, onTertiaryFixedVariant;
  Argb error, onError, errorContainer, onErrorContainer;
  Argb background, onBackground;
  Argb surface, onSurface, surfaceVariant, onSurfaceVariant;
  Argb surfaceDim, surfaceBright, surfaceContainerLowest, surfaceContainerLow;
  Argb surfaceContainer, surfaceContainerHigh, surfaceContainerHighest;
  Argb inverseSurface, inverseOnSurface, surfaceTint;
  Argb outline, outlineVariant, shadow, scrim;
};

// The tonal-spot scheme (2021 Material colour rules) derived from `seed`.
// `contrastLevel` is clamped to [-1, 1]; 0 is standard contrast.
// The seed's alpha is ignored; every role comes back opaque.
//
// The brand theme (seed 0xFF0F7BF2, light, contrast 0) gives, among others:
//   primary 0xFF415E91, onPrimary 0xFFFFFFFF,
//   primaryContainer 0xFFD7E3FF, onPrimaryContainer 0xFF284677,
//   secondary 0xFF565E71, secondaryContainer 0xFFDAE2F9, tertiary 0xFF705574,
//   error 0xFFBA1A1A, surface 0xFFF9F9FF, onSurface 0xFF191C20,
//   surfaceContainer 0xFFEDEDF4, onSurfaceVariant 0xFF44474E,
//   outline 0xFF74777F, outlineVariant 0xFFC4C6D0.
ColorScheme tonalSpotScheme(Argb seed, bool isDark, double contrastLevel);

}  // namespace vd::color
