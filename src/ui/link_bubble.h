// Where the bubble with a link's address goes: along the bottom edge at the
// start corner, where it covers the least of the page, unless the pointer is
// over the place it would take there; then at the end corner, so that it
// never hides what the user points at.
#pragma once

#include <optional>

namespace vd::ui {

struct Point {
  double x = 0, y = 0;
};
struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
  bool contains(Point p) const { return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height; }
};

enum class BubbleCorner { bottomStart, bottomEnd };

// `atStart` is where the bubble would be at the start corner, `pointer`
// where the pointer is (no value: outside the window), in one space.
inline BubbleCorner linkBubbleCorner(Rect atStart, std::optional<Point> pointer) {
  // A little room round it, so that the bubble does not flee only once the
  // pointer is already on it.
  constexpr double kRoom = 8;
  const Rect around{atStart.x - kRoom, atStart.y - kRoom, atStart.width + 2 * kRoom, atStart.height + 2 * kRoom};
  return pointer && around.contains(*pointer) ? BubbleCorner::bottomEnd : BubbleCorner::bottomStart;
}

}  // namespace vd::ui
