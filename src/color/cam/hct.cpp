#include "color/cam/hct.h"

#include "color/cam/cam16.h"
#include "color/cam/hct_solver.h"

namespace vd::color::cam {

Hct::Hct(Argb argb) : argb_(argb | 0xFF000000u) {
  const Cam16 cam = Cam16::fromArgb(argb_);
  hue_ = cam.hue;
  chroma_ = cam.chroma;
  tone_ = utils::lstarFromArgb(argb_);
}

Hct Hct::from(double hue, double chroma, double tone) {
  return Hct(solveToArgb(hue, chroma, tone));
}

Hct Hct::fromArgb(Argb argb) { return Hct(argb); }

}  // namespace vd::color::cam
