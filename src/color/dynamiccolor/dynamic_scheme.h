// The inputs every dynamic colour is resolved against: the source colour,
// light or dark, the contrast level and the six palettes a variant chose.
#pragma once

#include "color/cam/hct.h"
#include "color/palettes/tonal_palette.h"

namespace vd::color::dynamiccolor {

struct DynamicScheme {
  cam::Hct sourceColor;
  bool isDark;
  double contrastLevel;  // -1 (reduced) .. 0 (standard) .. 1 (high)
  palettes::TonalPalette primary;
  palettes::TonalPalette secondary;
  palettes::TonalPalette tertiary;
  palettes::TonalPalette neutral;
  palettes::TonalPalette neutralVariant;
  palettes::TonalPalette error;
};

}  // namespace vd::color::dynamiccolor
