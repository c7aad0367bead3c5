// A tonal palette: one hue and chroma, every tone from 0 (black) to 100 (white).
#pragma once

#include "color/utils/color_utils.h"

namespace vd::color::palettes {

class TonalPalette {
 public:
  // hue in degrees (wrapped into [0, 360)); chroma ≥ 0 is the chroma asked
  // of every tone, each tone getting as much of it as sRGB holds there.
  static TonalPalette fromHueAndChroma(double hue, double chroma);

  // tone 0..100 (fractional tones are fine; outside, black or white).
  Argb tone(double tone) const;

  double hue() const { return hue_; }
  double chroma() const { return chroma_; }

 private:
  TonalPalette(double hue, double chroma) : hue_(hue), chroma_(chroma) {}

  double hue_;
  double chroma_;
};

}  // namespace vd::color::palettes
