// HCT: hue and chroma from CAM16, tone from L*.
//
// Tone is what makes HCT useful for themes: contrast between two colours
// depends only on their tones (a tone difference of 40 gives a contrast
// ratio of at least 3.0, 50 at least 4.5), whatever their hues and chromas.
#pragma once

#include "color/utils/color_utils.h"

namespace vd::color::cam {

class Hct {
 public:
  // The nearest sRGB colour to the request: hue in degrees (wrapped into
  // [0, 360)), chroma ≥ 0 (reduced to what sRGB holds at that hue and tone;
  // negative means 0), tone 0..100 (beyond the ends: black or white).
  // The resulting object reports the hue, chroma and tone of the colour
  // actually found, which can differ from the request.
  static Hct from(double hue, double chroma, double tone);
  // Alpha is ignored; the result is opaque.
  static Hct fromArgb(Argb argb);

  double hue() const { return hue_; }        // [0, 360)
  double chroma() const { return chroma_; }  // ≥ 0; about 0..150 inside sRGB
  double tone() const { return tone_; }      // 0..100
  Argb toArgb() const { return argb_; }

 private:
  explicit Hct(Argb argb);

  Argb argb_;
  double hue_;
  double chroma_;
  double tone_;
};

}  // namespace vd::color::cam
