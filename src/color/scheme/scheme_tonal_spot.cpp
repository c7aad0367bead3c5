#include "color/scheme/scheme_tonal_spot.h"

#include <cmath>

namespace vd::color::scheme {

dynamiccolor::DynamicScheme tonalSpot(const cam::Hct& source, bool isDark, double contrastLevel) {
  using palettes::TonalPalette;
  // NaN would make every contrast comparison false; treat it as standard.
  contrastLevel = std::isnan(contrastLevel) ? 0.0 : math::clampDouble(-1.0, 1.0, contrastLevel);
  const double hue = source.hue();
  return {
      .sourceColor = source,
      .isDark = isDark,
      .contrastLevel = contrastLevel,
      .primary = TonalPalette::fromHueAndChroma(hue, 36.0),
      .secondary = TonalPalette::fromHueAndChroma(hue, 16.0),
      .tertiary = TonalPalette::fromHueAndChroma(math::sanitizeDegrees(hue + 60.0), 24.0),
      .neutral = TonalPalette::fromHueAndChroma(hue, 6.0),
      .neutralVariant = TonalPalette::fromHueAndChroma(hue, 8.0),
      // Error is red whatever the source: it must read as an error.
      .error = TonalPalette::fromHueAndChroma(25.0, 84.0),
  };
}

}  // namespace vd::color::scheme
