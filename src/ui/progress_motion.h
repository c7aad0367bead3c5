// The motion of the indeterminate progress indicators, as a function of
// time: the same on every platform, so that each renderer only draws it.
#pragma once

namespace vd::ui {

// CSS-style cubic-bezier easing of t in [0, 1].
double cubicEase(double x1, double y1, double x2, double y2, double t);
// The part of [begin, end] of the cycle that t has covered, eased.
double easedInterval(double t, double begin, double end, double x1, double y1, double x2, double y2);

// The spinner's arc at `seconds` into its animation, in radians clockwise
// from three o'clock (screen coordinates): where it starts and how far it reaches.
struct SpinnerArc {
  double start = 0;
  double sweep = 0;
};
SpinnerArc spinnerArc(double seconds);

// The linear indicator's two bars at `seconds`, each as [tail, head] in
// fractions of the track's width; a bar with head <= tail is not drawn.
struct BarSegment {
  double tail = 0;
  double head = 0;
};
struct BarSegments {
  BarSegment first, second;
};
BarSegments linearBars(double seconds);

}  // namespace vd::ui
