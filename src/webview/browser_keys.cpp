#include "webview/browser_keys.h"

namespace vd::webview {

BrowserAction browserAction(BrowserKey key, KeyModifiers m) {
  const bool none = !m.ctrl && !m.shift && !m.alt && !m.super;
  const bool ctrlOnly = m.ctrl && !m.shift && !m.alt && !m.super;
  // Ctrl, with or without Shift: "+" is Shift+"=" on many layouts.
  const bool ctrl = m.ctrl && !m.alt && !m.super;
  const bool altOnly = m.alt && !m.ctrl && !m.shift && !m.super;
  switch (key) {
    case BrowserKey::f5:
      if (none) return BrowserAction::reload;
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
