// The keys of a browser that users of the service press in its pages, the
// same on every platform: reload, zoom, back and forward, print. Each
// backend maps its toolkit's or engine's key events onto these and does
// what the action says, whether or not its engine has the key by itself.
#pragma once

namespace vd::webview {

enum class BrowserKey {
  f5,
  r,
  plus,     // also "=" and the keypad's +, which share the zoom-in key
  minus,    // also "_" and the keypad's -
  zero,     // the main row's and the keypad's
  left,     // the arrow keys
  right,
  back,     // a keyboard's own browser keys
  forward,
  p,
};

struct KeyModifiers {
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool super = false;
};

enum class BrowserAction {
  none,  // not a browser key: the page gets it
  reload,
  reloadBypassingCache,
  zoomIn,
  zoomOut,
  zoomReset,
  goBack,
  goForward,
  print,
};

BrowserAction browserAction(BrowserKey key, KeyModifiers modifiers);

// The zoom `steps` levels above (positive) or below (negative) `current`,
// on the steps of mainstream browsers (30 % to 300 %), so that the zoom keys
// land on the same levels whichever engine shows the page. Stops at the ends.
double nextZoomLevel(double current, int steps);

// A mouse's side buttons: the back button (X1) and the forward button (X2).
enum class MouseSideButton { back, forward };
constexpr BrowserAction browserAction(MouseSideButton button) {
  return button == MouseSideButton::back ? BrowserAction::goBack : BrowserAction::goForward;
}

}  // namespace vd::webview
