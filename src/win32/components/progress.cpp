// The MD3 progress indicators, circular and linear, both indeterminate: the
// motion is the shared one of ui/progress_motion.h, at the clock's moment.
#include <algorithm>
#include <numbers>

#include "ui/metrics.h"
#include "ui/progress_motion.h"
#include "win32/components/painters.h"

namespace vd::win32::components {

namespace m = ui::metrics;

void paintCircularProgress(const PaintContext& c, const Element& e) {
  const Rect r = e.rect;
  const float stroke = px(m::kCircularStroke);
  // The smallest of the three, so the circle shrinks to fit a small box but never grows past its
  // standard size.
  const float d = std::min({r.w, r.h, px(m::kCircularSize)});
  // Leaves room for half the stroke on each side: with d = 48 and a stroke of 4 the radius is 22,
  // and the outer edge falls at 24.
  const float radius = (d - stroke) / 2;
  const float cx = r.x + r.w / 2, cy = r.y + r.h / 2;
  const auto [start, sweep] = ui::spinnerArc(c.clock.seconds(e));
  // The top byte is alpha. A fully transparent background means no track, whatever its other bytes
  // are.
  if ((e.node.background >> 24) != 0) {
    c.painter.arc(cx, cy, radius, 0, 2 * std::numbers::pi, stroke, e.node.background, false);
  }
  c.painter.arc(cx, cy, radius, start, sweep, stroke, e.node.color ? e.node.color : c.theme.scheme.primary, true);
}

void paintLinearProgress(const PaintContext& c, const Element& e) {
  const Rect r = e.rect;
  c.painter.fill(r, e.node.background ? e.node.background : c.theme.scheme.primaryContainer);
  const auto bars = ui::linearBars(c.clock.seconds(e));
  const Argb bar = e.node.color ? e.node.color : c.theme.scheme.primary;
  // Tail and head are fractions of the track's width: 0.25 to 0.75 on a 200 wide track fills 100
  // from 50 on. A bar with no length is skipped.
  auto drawBar = [&](double from, double to) {
    if (to > from) c.painter.fill(Rect{r.x + px(from) * r.w, r.y, px(to - from) * r.w, r.h}, bar);
  };
  drawBar(bars.first.tail, bars.first.head);
  drawBar(bars.second.tail, bars.second.head);
}

}  // namespace vd::win32::components
