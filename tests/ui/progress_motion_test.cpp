#include "ui/progress_motion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace vd::ui {
namespace {

constexpr double kPi = std::numbers::pi;

// Both renderers draw from these figures, so a jump here is a visible
// jerk on every platform: the arc's ends and the bars move without
// breaks, also where one cycle hands over to the next.
TEST(ProgressMotion, TheSpinnersEndsNeverJump) {
  const double step = 1.0 / 240;
  SpinnerArc previous = spinnerArc(0);
  for (double t = step; t < 6; t += step) {
    const SpinnerArc arc = spinnerArc(t);
    EXPECT_GE(arc.sweep, 0.05 * kPi - 1e-9) << t;
    EXPECT_LE(arc.sweep, 1.55 * kPi + 1e-9) << t;
    EXPECT_LT(std::abs(arc.start - previous.start), 0.2) << "tail jumps at " << t;
    EXPECT_LT(std::abs((arc.start + arc.sweep) - (previous.start + previous.sweep)), 0.2) << "head jumps at " << t;
    previous = arc;
  }
}

TEST(ProgressMotion, TheBarsStayOnTheTrackAndLoop) {
  for (double t = 0; t < 3.6; t += 1.0 / 120) {
    const BarSegments bars = linearBars(t);
    for (const BarSegment& bar : {bars.first, bars.second}) {
      EXPECT_GE(bar.tail, 0) << t;
      EXPECT_LE(bar.head, 1) << t;
    }
    const BarSegments next = linearBars(t + 1.8);
    EXPECT_NEAR(bars.first.head, next.first.head, 1e-9) << t;
    EXPECT_NEAR(bars.second.tail, next.second.tail, 1e-9) << t;
  }
  // At the start of a cycle the first bar sets out and the second is gone.
  const BarSegments start = linearBars(0.01);
  EXPECT_GT(start.first.head, start.first.tail);
  EXPECT_LE(start.second.head, start.second.tail);
}

}  // namespace
}  // namespace vd::ui
