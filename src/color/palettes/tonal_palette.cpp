#include "color/palettes/tonal_palette.h"

#include "color/cam/hct_solver.h"

namespace vd::color::palettes {
namespace {

// For yellow hues the reference takes tone 99 as the mean of tones 98 and
// 100 rather than solving it, and themes must match the reference exactly.
bool isYellow(double hue) { return hue >= 105.0 && hue < 125.0; }

Argb averageArgb(Argb a, Argb b) {
  const auto mean = [](int x, int y) {
    return static_cast<int>(math::roundHalfUp((x + y) / 2.0));
  };
  return utils::argbFromRgb(mean(utils::redFromArgb(a), utils::redFromArgb(b)),
                            mean(utils::greenFromArgb(a), utils::greenFromArgb(b)),
                            mean(utils::blueFromArgb(a), utils::blueFromArgb(b)));
}

}  // namespace

TonalPalette TonalPalette::fromHueAndChroma(double hue, double chroma) {
  return TonalPalette(math::sanitizeDegrees(hue), chroma);
}

Argb TonalPalette::tone(double tone) const {
  if (tone == 99.0 && isYellow(hue_)) return averageArgb(this->tone(98.0), this->tone(100.0));
  // Straight to the solver: Hct::from would also measure the result, which
  // a palette never needs.
  return cam::solveToArgb(hue_, chroma_, tone);
}

}  // namespace vd::color::palettes
