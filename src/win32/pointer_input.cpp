#include "win32/pointer_input.h"

#include <utility>

namespace vd::win32 {

using ui::NodeKind;

namespace {

int lparamX(LPARAM l) { return static_cast<short>(static_cast<unsigned>(l) & 0xFFFF); }
int lparamY(LPARAM l) { return static_cast<short>((static_cast<unsigned>(l) >> 16) & 0xFFFF); }

bool hasTooltip(const Element& e) { return (e.kind == NodeKind::SmallFab || e.iconOnly) && !e.label.empty(); }

// The element that takes the pointer at (x, y): an enabled button, or a
// surface that swallows it (null: nothing there takes it).
Element* hit(Element& e, float x, float y) {
  if (e.inert) return nullptr;
  if (e.floating) {
    if (Element* h = hit(*e.floating, x, y)) return h;
  }
  for (std::size_t i = e.children.size(); i-- > 0;) {
    if (Element* h = hit(*e.children[i], x, y)) return h;
  }
  if (!e.rect.contains(x, y)) return nullptr;
  if (isButton(e.kind)) return e.enabled() ? &e : nullptr;
  switch (e.kind) {
    case NodeKind::ColoredBox: case NodeKind::Card:
      return (e.node.background >> 24) != 0 ? &e : nullptr;
    case NodeKind::AlertDialog: case NodeKind::Snackbar: case NodeKind::ModalLayer:
      return &e;
    case NodeKind::FindBar:
      return e.isOpenField() ? &e : nullptr;
    default:
      return nullptr;
  }
}

}  // namespace

PointerInput::PointerInput(HWND window, const Reconciler& tree, ModalFocus& focus, const OverlaySync& overlays,
                           const Viewport& view, const Fonts& fonts, std::function<void()> redraw)
    : window_(window),
      tree_(tree),
      focus_(focus),
      overlays_(overlays),
      view_(view),
      fonts_(fonts),
      redraw_(std::move(redraw)) {}

PointerInput::~PointerInput() {
  if (window_) KillTimer(window_, kTooltipTimer);
}

void PointerInput::afterRender() {
  if (!tree_.find(hover_)) hover_ = 0;
  if (!tree_.find(pressed_)) pressed_ = 0;
  if (!tree_.find(tooltipFor_)) tooltipFor_ = 0;
}

Element* PointerInput::hitAt(float x, float y) const {
  Element* root = tree_.root();
  if (!root) return nullptr;
  if (Element* top = focus_.topDialog()) return hit(*top, x, y);
  return hit(*root, x, y);
}

void PointerInput::hoverAt(float x, float y) {
  Element* e = hitAt(x, y);
  setHover(e && isButton(e->kind) ? e : nullptr);
}

void PointerInput::setHover(Element* e) {
  const std::uint64_t serial = e ? e->serial : 0;
  if (serial == hover_) return;
  hover_ = serial;
  if (tooltipFor_ && tooltipFor_ != serial) tooltipFor_ = 0;
  if (window_) {
    KillTimer(window_, kTooltipTimer);
    if (e && hasTooltip(*e)) SetTimer(window_, kTooltipTimer, kTooltipDelayMs, nullptr);
  }
  redraw_();
}

bool PointerInput::onTimer(WPARAM timer) {
  if (timer != kTooltipTimer) return false;
  KillTimer(window_, kTooltipTimer);
  if (Element* e = tree_.find(hover_); e && hasTooltip(*e)) {
    tooltipFor_ = e->serial;
    redraw_();
  }
  return true;
}

void PointerInput::trackLeave(HWND w) {
  TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, w, 0};
  if (TrackMouseEvent(&track)) tracking_ = w;
}

void PointerInput::message(HWND from, UINT message, WPARAM, LPARAM lParam) {
  const float x = static_cast<float>(lparamX(lParam) / view_.scale);
  const float y = static_cast<float>(lparamY(lParam) / view_.scale);
  switch (message) {
    case WM_MOUSEMOVE:
      if (from && tracking_ != from) trackLeave(from);
      hoverAt(x, y);
      break;
    case WM_MOUSELEAVE: {
      if (from == tracking_) tracking_ = nullptr;
      POINT at{};
      HWND under = GetCursorPos(&at) ? WindowFromPoint(at) : nullptr;
      if (!overlays_.isOwnWindow(under)) {
        setHover(nullptr);
        break;
      }
      // Onto another of our windows, one that may have just appeared under a
      // pointer at rest and so reports no move (the bar), or a leave that a
      // press's capture caused: what lies under the pointer is hovered now,
      // and the watch goes on over that window (during a press, the release
      // renews it).
      if (GetCapture() != window_ && tracking_ != under) trackLeave(under);
      ScreenToClient(window_, &at);
      hoverAt(static_cast<float>(at.x / view_.scale), static_cast<float>(at.y / view_.scale));
      break;
    }
    case WM_LBUTTONDOWN: {
      Element* e = hitAt(x, y);
      tooltipFor_ = 0;
      backdropPressed_ = 0;
      pressed_ = 0;
      if (e && isButton(e->kind)) {
        pressed_ = e->serial;
        setHover(e);
        if (e->focusOnClick) focus_.clickOn(*e);
      } else if (e && e->isOpenField()) {
        focus_.clickOn(*e);
        e->findBar->clickAt(fonts_, x);
      } else if (e && e->kind == NodeKind::ModalLayer) {
        backdropPressed_ = e->serial;
      }
      // The keyboard stays with the window, also after a click on an
      // overlay, and the release comes back to the window. A click beside
      // our controls leaves the page its keyboard.
      if (window_) {
        if (pressed_ || !focus_.pageHasFocus()) SetFocus(window_);
        SetCapture(window_);
      }
      redraw_();
      break;
    }
    case WM_LBUTTONUP: {
      if (window_ && GetCapture() == window_) {
        ReleaseCapture();
        // The capture ended the watch for the pointer leaving: it starts
        // again on the window now under the pointer, or the hover ends if
        // that is none of ours (the page).
        tracking_ = nullptr;
        POINT at{};
        HWND under = GetCursorPos(&at) ? WindowFromPoint(at) : nullptr;
        if (overlays_.isOwnWindow(under)) {
          trackLeave(under);
        } else {
          setHover(nullptr);
        }
      }
      Element* e = hitAt(x, y);
      const std::uint64_t pressedSerial = std::exchange(pressed_, 0);
      const std::uint64_t backdrop = std::exchange(backdropPressed_, 0);
      redraw_();
      // Only a click that begins and ends on the same control acts; on the
      // dim area, only one that begins and ends there dismisses.
      if (e && ((pressedSerial && e->serial == pressedSerial) || (backdrop && e->serial == backdrop))) e->press();
      break;
    }
    default:
      break;
  }
}

}  // namespace vd::win32
