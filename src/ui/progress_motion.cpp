#include "ui/progress_motion.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vd::ui {

double cubicEase(double x1, double y1, double x2, double y2, double t) {
  if (t <= 0) return 0;
  if (t >= 1) return 1;
  // x(s) = t solved by bisection, then y(s).
  auto bez = [](double a, double b, double s) { return 3 * a * (1 - s) * (1 - s) * s + 3 * b * (1 - s) * s * s + s * s * s; };
  double lo = 0, hi = 1, s = t;
  for (int i = 0; i < 30; ++i) {
    s = (lo + hi) / 2;
    if (bez(x1, x2, s) < t) lo = s; else hi = s;
  }
  return bez(y1, y2, s);
}

double easedInterval(double t, double begin, double end, double x1, double y1, double x2, double y2) {
  return cubicEase(x1, y1, x2, y2, std::clamp((t - begin) / (end - begin), 0.0, 1.0));
}

SpinnerArc spinnerArc(double seconds) {
  // The MD3 indeterminate spinner: each 1.333 s cycle the head runs ahead
  // (the arc grows to three quarters) and then the tail catches up, while the
  // whole arc turns; the turn is continuous across cycles.
  constexpr double cycle = 1.333;
  const double n = std::floor(seconds / cycle);
  const double u = seconds / cycle - n;
  const double head = easedInterval(u, 0.0, 0.5, 0.4, 0.0, 0.2, 1.0);
  const double tail = easedInterval(u, 0.5, 1.0, 0.4, 0.0, 0.2, 1.0);
  const double maxSweep = 1.5 * std::numbers::pi;
  const double minSweep = 0.05 * std::numbers::pi;
  const double rotation = seconds / 1.568 * 2 * std::numbers::pi;
  return {-std::numbers::pi / 2 + rotation + n * maxSweep + tail * maxSweep,
          std::max(minSweep, (head - tail) * maxSweep + minSweep)};
}

BarSegments linearBars(double seconds) {
  // Two bars chase each other along the track in a 1.8 s cycle; the timings
  // and curves are those of the Material indeterminate linear indicator.
  const double t = std::fmod(seconds, 1.8) / 1.8;
  return {{easedInterval(t, 333.0 / 1800, 1083.0 / 1800, 0.4, 0.0, 1.0, 1.0),
           easedInterval(t, 0.0, 750.0 / 1800, 0.2, 0.0, 0.8, 1.0)},
          {easedInterval(t, 1267.0 / 1800, 1.0, 0.10, 0.0, 0.45, 1.0),
           easedInterval(t, 1000.0 / 1800, 1567.0 / 1800, 0.0, 0.0, 0.65, 1.0)}};
}

}  // namespace vd::ui
