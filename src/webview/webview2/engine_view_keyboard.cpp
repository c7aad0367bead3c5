// The keyboard of the WebView2 view. While the page has the keyboard, its
// keys go to the engine's own window, never through the host's: each key
// press reaches us as AcceleratorKeyPressed, where it is offered to the
// window first (its shortcuts act before the page's), and then the browser
// keys do what they do on every engine (browser_keys.h). Tab past the
// page's ends comes as MoveFocusRequested, and the window's Tab order goes
// on from there.
#include <memory>
#include <optional>

#include "async/run_loop.h"
#include "webview/browser_keys.h"
#include "webview/webview2/com_handler.h"
#include "webview/webview2/engine_view.h"
#include "webview/webview2/webview2_engine.h"

namespace vd::webview::webview2 {

namespace {

// The keys of browser_keys.h by Windows virtual-key code. `extended`: the
// key is of the grey block, not of the keypad (Insert is the keypad's 0
// without Num Lock).
std::optional<BrowserKey> browserKeyOf(UINT key, bool extended) {
  switch (key) {
    case VK_F5:
      return BrowserKey::f5;
    case 'R':
      return BrowserKey::r;
    case VK_OEM_PLUS:  // "=" and "+"
    case VK_ADD:
      return BrowserKey::plus;
    case VK_OEM_MINUS:  // "-" and "_"
    case VK_SUBTRACT:
      return BrowserKey::minus;
    case '0':
    case VK_NUMPAD0:
      return BrowserKey::zero;
    case VK_INSERT:
      return extended ? std::nullopt : std::optional(BrowserKey::zero);
    case VK_LEFT:
      return BrowserKey::left;
    case VK_RIGHT:
      return BrowserKey::right;
    case VK_BROWSER_BACK:
      return BrowserKey::back;
    case VK_BROWSER_FORWARD:
      return BrowserKey::forward;
    case 'P':
      return BrowserKey::p;
    default:
      return std::nullopt;
  }
}

// The event names only the menu key (Alt); the others are read from the
// thread's keyboard state, which Windows keeps in step with the key that is
// being handled.
KeyModifiers modifiersOf(const COREWEBVIEW2_PHYSICAL_KEY_STATUS& status) {
  return KeyModifiers{GetKeyState(VK_CONTROL) < 0, GetKeyState(VK_SHIFT) < 0, status.IsMenuKeyDown != FALSE,
                      GetKeyState(VK_LWIN) < 0 || GetKeyState(VK_RWIN) < 0};
}

// A held key repeats. A browser goes on zooming while Ctrl and "+" are
// held, but reloads, goes back or opens the print dialog only once.
bool repeats(BrowserAction action) {
  return action == BrowserAction::zoomIn || action == BrowserAction::zoomOut;
}

}  // namespace

HRESULT EngineView::subscribeKeyboard() {
  const auto link = link_;
  // ICoreWebView2Controller::add_AcceleratorKeyPressed: every key that is
  // not plain text (with Ctrl or Alt, function keys, arrows, Tab, Escape),
  // before the page sees it; Handled keeps it from the page and from the
  // engine's own handling of its browser keys.
  auto keys = makeHandler<ICoreWebView2AcceleratorKeyPressedEventHandler,
                          IID_ICoreWebView2AcceleratorKeyPressedEventHandler>(
      [link](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
        if (link->view && args) onAcceleratorKeyPressed(link, args);
        return S_OK;
      });
  if (HRESULT r = subscribeTo(controller_, &ICoreWebView2Controller::add_AcceleratorKeyPressed,
                              &ICoreWebView2Controller::remove_AcceleratorKeyPressed, keys, tokens_);
      FAILED(r)) {
    return r;
  }

  // ICoreWebView2Controller::add_MoveFocusRequested: Tab past the page's last
  // element (NEXT) or Shift+Tab past its first (PREVIOUS).
  auto focus = makeHandler<ICoreWebView2MoveFocusRequestedEventHandler,
                           IID_ICoreWebView2MoveFocusRequestedEventHandler>(
      [link](ICoreWebView2Controller*, ICoreWebView2MoveFocusRequestedEventArgs* args) {
        if (link->view && args) link->view->onMoveFocusRequested(args);
        return S_OK;
      });
  if (HRESULT r = subscribeTo(controller_, &ICoreWebView2Controller::add_MoveFocusRequested,
                              &ICoreWebView2Controller::remove_MoveFocusRequested, focus, tokens_);
      FAILED(r)) {
    return r;
  }
  return S_OK;
}

// Static, on the link: the window's answer to the key may close this view
// (a shortcut that ends the workspace), and nothing of it may be touched then.
void EngineView::onAcceleratorKeyPressed(const std::shared_ptr<Link>& link,
                                         ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
  COREWEBVIEW2_KEY_EVENT_KIND kind{};
  UINT key = 0;
  COREWEBVIEW2_PHYSICAL_KEY_STATUS status{};
  if (FAILED(args->get_KeyEventKind(&kind)) || FAILED(args->get_VirtualKey(&key)) ||
      FAILED(args->get_PhysicalKeyStatus(&status))) {
    return;
  }
  // A key press only; with Alt held Windows calls it a system key.
  if (kind != COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN && kind != COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN) return;
  const KeyModifiers modifiers = modifiersOf(status);
  // The window first, as its toolkit sees a key before the page on Linux:
  // a key the window used (Alt+Left for the Back button, the find keys)
  // acts once, there.
  if (auto sink = link->view->engine_.sink(); sink && sink->pageKey(PageKey{key, modifiers})) {
    args->put_Handled(TRUE);
    return;
  }
  if (!link->view) return;
  const auto browserKey = browserKeyOf(key, status.IsExtendedKey != FALSE);
  const BrowserAction action = browserKey ? browserAction(*browserKey, modifiers) : BrowserAction::none;
  if (action == BrowserAction::none) return;
  // Ours, also while held: the engine's own handling of the same key would
  // act a second time, in its own way.
  args->put_Handled(TRUE);
  if (status.WasKeyDown && !repeats(action)) return;
  // On the next turn, never inside the engine's event: printing opens a
  // dialog with a message loop of its own.
  async::currentRunLoop().post([link, action] {
    if (link->view) link->view->perform(action);
  });
}

void EngineView::onMoveFocusRequested(ICoreWebView2MoveFocusRequestedEventArgs* args) {
  COREWEBVIEW2_MOVE_FOCUS_REASON reason{};
  if (FAILED(args->get_Reason(&reason))) return;
  if (reason != COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT && reason != COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS) return;
  // Handled: the window's own Tab order says where the keyboard goes, not
  // the engine's search among the host's child windows.
  args->put_Handled(TRUE);
  const auto direction =
      reason == COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT ? FocusDirection::forward : FocusDirection::backward;
  // The window moves the focus, which takes it from the engine's window:
  // on the next turn, never inside the engine's event.
  async::currentRunLoop().post([link = link_, direction] {
    if (!link->view) return;
    if (auto sink = link->view->engine_.sink()) sink->pageFocusLeft(direction);
  });
}

// ICoreWebView2Controller::MoveFocus: NEXT enters the page at its first
// element, PREVIOUS at its last, PROGRAMMATIC where the page had it.
HRESULT EngineView::focus(PageFocus where) {
  if (closed_) return E_ABORT;
  const auto reason = where == PageFocus::first  ? COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT
                      : where == PageFocus::last ? COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS
                                                 : COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC;
  return controller_->MoveFocus(reason);
}

void EngineView::perform(BrowserAction action) {
  if (closed_) return;
  switch (action) {
    case BrowserAction::none:
      return;
    case BrowserAction::reload:
      // After a load that failed before it showed its page, the address
      // that load was asked for, as "Try again" does.
      reload();
      return;
    case BrowserAction::reloadBypassingCache:
      if (!retry_.toLoad().empty()) {
        reload();
        return;
      }
      // ICoreWebView2 has no reload without the cache; the DevTools
      // protocol's Page.reload has. The protocol is the host's own channel
      // to the engine: the page gets nothing of it, and the DevTools window
      // stays off (applySettings).
      webView_->CallDevToolsProtocolMethod(
          L"Page.reload", L"{\"ignoreCache\":true}",
          makeHandler<ICoreWebView2CallDevToolsProtocolMethodCompletedHandler,
                      IID_ICoreWebView2CallDevToolsProtocolMethodCompletedHandler>(
              [](HRESULT, LPCWSTR) { return S_OK; })
              .Get());
      return;
    case BrowserAction::zoomIn:
      zoomBy(1);
      return;
    case BrowserAction::zoomOut:
      zoomBy(-1);
      return;
    case BrowserAction::zoomReset:
      controller_->put_ZoomFactor(1.0);
      return;
    case BrowserAction::goBack:
      webView_->GoBack();
      return;
    case BrowserAction::goForward:
      webView_->GoForward();
      return;
    case BrowserAction::print:
      // ICoreWebView2_16::ShowPrintUI: the engine's print preview, as its
      // own Ctrl+P shows it.
      if (auto webView16 = com::query<ICoreWebView2_16>(webView_, IID_ICoreWebView2_16)) {
        webView16->ShowPrintUI(COREWEBVIEW2_PRINT_DIALOG_KIND_BROWSER);
      }
      return;
  }
}

// ICoreWebView2Controller::get/put_ZoomFactor, on the same steps as on Linux
// (the engine's own steps differ).
void EngineView::zoomBy(int steps) {
  double factor = 1.0;
  if (FAILED(controller_->get_ZoomFactor(&factor))) return;
  controller_->put_ZoomFactor(nextZoomLevel(factor, steps));
}

}  // namespace vd::webview::webview2
