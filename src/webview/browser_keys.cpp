/*
 * Decides what a browser key press means and which zoom level comes next. Both functions work from
 * their arguments and a constant table alone, so the caller keeps the current zoom and carries out
 * the action returned.
 */
#include "webview/browser_keys.h"

#include <array>
#include <cstdlib>

namespace vd::webview {

namespace {

// Must stay in ascending order: the search takes the first level past the current one.
constexpr std::array<double, 13> kZoomLevels = {0.3, 0.5, 0.67, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0};

}  // namespace

// Each step moves to the nearest listed level beyond the slack, so 0.6699 goes up to 0.8 or down
// to 0.5, not to 0.67. Zero steps return current as it is, even when it is not in the table.
double nextZoomLevel(double current, int steps) {
  // A level the engine rounded (0.6699...) counts as the step it is.
  constexpr double kSlack = 0.001;
  double level = current;
  for (int i = 0; i < std::abs(steps); ++i) {
    if (steps > 0) {
      for (double candidate : kZoomLevels) {
        if (candidate > level + kSlack) {
          level = candidate;
          break;
        }
      }
    } else {
      for (auto it = kZoomLevels.rbegin(); it != kZoomLevels.rend(); ++it) {
        if (*it < level - kSlack) {
          level = *it;
          break;
        }
      }
    }
  }
  return level;
}

BrowserAction browserAction(BrowserKey key, KeyModifiers m) {
  const bool none = !m.ctrl && !m.shift && !m.alt && !m.super;
  const bool ctrlOnly = m.ctrl && !m.shift && !m.alt && !m.super;
  // Ctrl, with or without Shift: "+" is Shift+"=" on many layouts.
  const bool ctrl = m.ctrl && !m.alt && !m.super;
  const bool altOnly = m.alt && !m.ctrl && !m.shift && !m.super;
  switch (key) {
    case BrowserKey::f5:
      if (none) return BrowserAction::reload;
      // What passes this line is Ctrl alone or Shift alone, and either one skips the cache.
      if (m.alt || m.super || (m.ctrl && m.shift)) return BrowserAction::none;
      return BrowserAction::reloadBypassingCache;
    case BrowserKey::r:
      if (!ctrl) return BrowserAction::none;
      return m.shift ? BrowserAction::reloadBypassingCache : BrowserAction::reload;
    case BrowserKey::plus:
      return ctrl ? BrowserAction::zoomIn : BrowserAction::none;
    case BrowserKey::minus:
      return ctrl ? BrowserAction::zoomOut : BrowserAction::none;
    case BrowserKey::zero:
      return ctrlOnly ? BrowserAction::zoomReset : BrowserAction::none;
    case BrowserKey::left:
      return altOnly ? BrowserAction::goBack : BrowserAction::none;
    case BrowserKey::right:
      return altOnly ? BrowserAction::goForward : BrowserAction::none;
    // Dedicated keys act whatever modifiers are held, unlike the arrows, which need Alt alone.
    case BrowserKey::back:
      return BrowserAction::goBack;
    case BrowserKey::forward:
      return BrowserAction::goForward;
    case BrowserKey::p:
      return ctrlOnly ? BrowserAction::print : BrowserAction::none;
  }
  return BrowserAction::none;
}

}  // namespace vd::webview
