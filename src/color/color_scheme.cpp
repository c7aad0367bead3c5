/*
 * Turns a seed colour into the full set of role colours. The seed is converted to HCT, a
 * tonal-spot scheme builds its palettes from that, and one resolver then computes a tone for each
 * role and looks it up in the role's palette.
 */
#include "color/color_scheme.h"

#include "color/cam/hct.h"
#include "color/dynamiccolor/dynamic_color.h"
#include "color/scheme/scheme_tonal_spot.h"

namespace vd::color {

// The function keeps no state between calls: the scheme, the resolver and its tone cache are
// rebuilt each time, so a caller that needs the same colours often should keep the returned
// struct.
ColorScheme tonalSpotScheme(Argb seed, bool isDark, double contrastLevel) {
  using dynamiccolor::Role;
  // This has to be a named local, because the resolver stores only a reference to the scheme; a
  // temporary passed to its constructor would be gone before the first role is resolved.
  const dynamiccolor::DynamicScheme scheme =
      scheme::tonalSpot(cam::Hct::fromArgb(seed), isDark, contrastLevel);
  // Sharing one resolver lets roles reuse tones. In a light scheme, resolving primary first
  // resolves surfaceDim as its background, and later roles measured against surfaceDim read the
  // cached value.
  dynamiccolor::RoleResolver r(scheme);
  // Designated initialisers must keep the declaration order of ColorScheme. A field left out here
  // would compile and become 0, which is transparent black rather than an opaque colour, so a new
  // field needs its own line.
  return ColorScheme{
      .primary = r.argb(Role::primary),
      .onPrimary = r.argb(Role::onPrimary),
      .primaryContainer = r.argb(Role::primaryContainer),
      .onPrimaryContainer = r.argb(Role::onPrimaryContainer),
      .inversePrimary = r.argb(Role::inversePrimary),
      .primaryFixed = r.argb(Role::primaryFixed),
      .primaryFixedDim = r.argb(Role::primaryFixedDim),
      .onPrimaryFixed = r.argb(Role::onPrimaryFixed),
      .onPrimaryFixedVariant = r.argb(Role::onPrimaryFixedVariant),
      .secondary = r.argb(Role::secondary),
      .onSecondary = r.argb(Role::onSecondary),
      .secondaryContainer = r.argb(Role::secondaryContainer),
      .onSecondaryContainer = r.argb(Role::onSecondaryContainer),
      .secondaryFixed = r.argb(Role::secondaryFixed),
      .secondaryFixedDim = r.argb(Role::secondaryFixedDim),
      .onSecondaryFixed = r.argb(Role::onSecondaryFixed),
      .onSecondaryFixedVariant = r.argb(Role::onSecondaryFixedVariant),
      .tertiary = r.argb(Role::tertiary),
      .onTertiary = r.argb(Role::onTertiary),
      .tertiaryContainer = r.argb(Role::tertiaryContainer),
      .onTertiaryContainer = r.argb(Role::onTertiaryContainer),
      .tertiaryFixed = r.argb(Role::tertiaryFixed),
      .tertiaryFixedDim = r.argb(Role::tertiaryFixedDim),
      .onTertiaryFixed = r.argb(Role::onTertiaryFixed),
      .onTertiaryFixedVariant = r.argb(Role::onTertiaryFixedVariant),
      .error = r.argb(Role::error),
      .onError = r.argb(Role::onError),
      .errorContainer = r.argb(Role::errorContainer),
      .onErrorContainer = r.argb(Role::onErrorContainer),
      .background = r.argb(Role::background),
      .onBackground = r.argb(Role::onBackground),
      .surface = r.argb(Role::surface),
      .onSurface = r.argb(Role::onSurface),
      .surfaceVariant = r.argb(Role::surfaceVariant),
      .onSurfaceVariant = r.argb(Role::onSurfaceVariant),
      .surfaceDim = r.argb(Role::surfaceDim),
      .surfaceBright = r.argb(Role::surfaceBright),
      .surfaceContainerLowest = r.argb(Role::surfaceContainerLowest),
      .surfaceContainerLow = r.argb(Role::surfaceContainerLow),
      .surfaceContainer = r.argb(Role::surfaceContainer),
      .surfaceContainerHigh = r.argb(Role::surfaceContainerHigh),
      .surfaceContainerHighest = r.argb(Role::surfaceContainerHighest),
      .inverseSurface = r.argb(Role::inverseSurface),
      .inverseOnSurface = r.argb(Role::inverseOnSurface),
      .surfaceTint = r.argb(Role::surfaceTint),
      .outline = r.argb(Role::outline),
      .outlineVariant = r.argb(Role::outlineVariant),
      .shadow = r.argb(Role::shadow),
      .scrim = r.argb(Role::scrim),
  };
}

}  // namespace vd::color
