#include "win32/renderer.h"

#include <d2d1.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <optional>
#include <unordered_map>
#include <utility>

#include "ui/focus_order.h"
#include "ui/layer_rules.h"
#include "ui/metrics.h"
#include "ui/progress_motion.h"
#include "win32/accessibility.h"
#include "win32/com.h"
#include "win32/element.h"
#include "win32/icons.h"
#include "win32/key_input.h"
#include "win32/layout.h"
#include "win32/overlay_sync.h"
#include "win32/page_placement.h"
#include "win32/viewport.h"
#include "win32/painter.h"
#include "win32/scene_painter.h"
#include "win32/components/painters.h"
#include "win32/animation_clock.h"
#include "win32/reconciler.h"
#include "win32/text.h"
#include "win32/window_target.h"

namespace vd::win32 {

using ui::Node;
using ui::NodeKind;

namespace {

constexpr UINT_PTR kTooltipTimer = 0x5645;
constexpr UINT kTooltipDelayMs = 500;

namespace m = ui::metrics;

int lparamX(LPARAM l) { return static_cast<short>(static_cast<unsigned>(l) & 0xFFFF); }
int lparamY(LPARAM l) { return static_cast<short>((static_cast<unsigned>(l) >> 16) & 0xFFFF); }

}  // namespace

struct Win32Renderer::Impl {
  HWND window = nullptr;
  Fonts fonts;
  Com<ID2D1Factory> factory = makeFactory();
  WindowTarget target;
  Viewport view;

  Reconciler tree;
  Layout places{fonts};
  AnimationClock clock{window};
  ScenePainter painter{factory.Get(), fonts, clock, tree};
  OverlaySync overlays{window, tree, view,
                       OverlaySync::Hooks{factory.Get(),
                                          [this](ID2D1RenderTarget* rt, std::uint64_t serial, POINT origin) {
                                            painter.paintPiece(rt, scene(), serial, origin);
                                          },
                                          [this](HWND from, UINT message, WPARAM wParam, LPARAM lParam) {
                                            pointer(from, message, wParam, lParam);
                                          }}};

  std::vector<Element*> modalLayers;
  std::vector<Element*> shortcutButtons;
  Element* pendingFocus = nullptr;
  // The find bar opened (its field takes the keyboard) or closed with the
  // keyboard in it (the page takes it back) during this render.
  std::uint64_t findBarOpened = 0;
  bool findBarClosedWithFocus = false;
  std::uint64_t focus = 0;              // serial of the focused control
  std::uint64_t focusBeforeDialog = 0;  // restored when the last dialog closes
  bool focusVisible = false;            // rings show after keyboard use, as in GTK
  std::uint64_t hover = 0;
  std::uint64_t pressed = 0;
  std::uint64_t backdropPressed = 0;
  std::uint64_t tooltipFor = 0;         // a floating button whose tooltip shows
  HWND tracking = nullptr;              // the window whose WM_MOUSELEAVE is asked for

  std::unique_ptr<Accessibility> accessibility;

  explicit Impl(HWND w)
      : window(w),
        tree(w, Reconciler::Hooks{[this](NodeKind parentKind, std::size_t index, Element& e) { made(parentKind, index, e); },
                                  [this](Element& bar, FindBar::Change change) { findBarChanged(bar, change); }}) {}

  static Com<ID2D1Factory> makeFactory() {
    Com<ID2D1Factory> made;
    D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, __uuidof(ID2D1Factory), nullptr,
                      reinterpret_cast<void**>(made.GetAddressOf()));
    return made;
  }

  Element* find(std::uint64_t serial) const { return tree.find(serial); }

  // Every element in its place, the pages in theirs and what floats over
  // them in its windows.
  void layout() {
    Element* root = tree.root();
    if (!root) return;
    places.arrange(*root, Rect{0, 0, view.width, view.height});
    placePages(*root, !modalLayers.empty(), view);
    syncOverlays();
  }

  void syncOverlays() {
    if (overlays.sync(scene()) && accessibility) accessibility->treeChanged();
  }

  // --- input rules -----------------------------------------------------------

  Element* content() const {
    if (!tree.root()) return nullptr;
    if (tree.root()->kind != NodeKind::Application) return tree.root();
    if (!tree.root()->children.empty() && tree.root()->children[0]->kind != NodeKind::ModalLayer) return tree.root()->children[0].get();
    return nullptr;
  }

  // An opaque layer over the whole stack (the connection panel's backdrop)
  // hides what lies beneath it: those layers take no focus and no pointer.
  static bool coversAll(const Element& layer) {
    if (layer.kind != NodeKind::Fill || layer.children.empty()) return false;
    const Element& inside = *layer.children.front();
    return inside.kind == NodeKind::ColoredBox && (inside.node.background >> 24) == 0xFF;
  }

  static void markInert(Element& e, bool inert) {
    e.inert = inert;
    if (e.kind == NodeKind::Stack) {
      std::size_t firstShown = 0;
      for (std::size_t i = e.children.size(); i-- > 0;) {
        if (coversAll(*e.children[i])) {
          firstShown = i;
          break;
        }
      }
      for (std::size_t i = 0; i < e.children.size(); ++i) markInert(*e.children[i], inert || i < firstShown);
    } else {
      // A closed find bar's buttons are not there: no Tab stop, no click.
      const bool closedBar = e.kind == NodeKind::FindBar && !isOpenField(e);
      for (auto& c : e.children) markInert(*c, inert || closedBar);
    }
    if (e.floating) markInert(*e.floating, inert);
  }

  void arrangeInput() {
    modalLayers.clear();
    shortcutButtons.clear();
    if (!tree.root()) return;
    if (tree.root()->kind == NodeKind::Application) {
      for (auto& c : tree.root()->children) {
        if (c->kind == NodeKind::ModalLayer) modalLayers.push_back(c.get());
      }
    }
    const bool dialogOpen = !modalLayers.empty();
    if (Element* c = content()) {
      markInert(*c, dialogOpen);
      visit(*c, [&](Element& e) {
        if ((isButton(e.kind) && e.node.shortcut != ui::Shortcut::none) || e.kind == NodeKind::FindBar) {
          shortcutButtons.push_back(&e);
        }
      });
    }
    // Only the top dialog takes input.
    for (std::size_t i = 0; i < modalLayers.size(); ++i) markInert(*modalLayers[i], i + 1 != modalLayers.size());
  }

  // The controls Tab walks, in order: those of the top dialog while one is
  // open, else those of the content that nothing covers.
  std::vector<Element*> focusChain() const {
    std::vector<Element*> chain;
    Element* scope = modalLayers.empty() ? content() : modalLayers.back();
    if (!scope) return chain;
    visit(*scope, [&](Element& e) {
      if ((isButton(e.kind) && e.enabled() && !e.inert) || isPageStop(e) || (isOpenField(e) && !e.inert)) {
        chain.push_back(&e);
      }
    });
    return chain;
  }

  static Element* firstButton(Element& e) {
    Element* found = nullptr;
    visit(e, [&](Element& x) {
      if (!found && isButton(x.kind) && x.enabled() && !x.inert) found = &x;
    });
    return found;
  }

  bool focusUsable(std::uint64_t serial) const {
    Element* e = find(serial);
    if (!e || !e->enabled() || e->inert) return false;
    const auto chain = focusChain();
    return std::find(chain.begin(), chain.end(), e) != chain.end();
  }

  void moveFocus(const std::vector<std::uint64_t>& layersBefore) {
    if (!modalLayers.empty()) {
      Element* top = modalLayers.back();
      const bool newTop = layersBefore.empty() || layersBefore.back() != top->serial;
      if (newTop) {
        if (layersBefore.empty()) focusBeforeDialog = focus;
        if (Element* b = firstButton(*top)) focus = b->serial;
      }
      return;
    }
    if (!layersBefore.empty()) {
      // The last dialog closed: focus goes back where it was.
      if (focusUsable(focusBeforeDialog)) focus = focusBeforeDialog;
      focusBeforeDialog = 0;
    }
    if (pendingFocus) {
      // A layer with controls (the card) appeared: its first control takes
      // the focus, away from what lies beneath it.
      if (Element* b = firstButton(*pendingFocus)) focus = b->serial;
    }
    // The focused control went away with its layer: the keyboard is not
    // left with nothing.
    if (!focusUsable(focus)) {
      const auto chain = focusChain();
      focus = chain.empty() ? 0 : chain.front()->serial;
    }
  }

  static bool isOpenField(const Element& e) { return e.kind == NodeKind::FindBar && e.findBar && e.findBar->open(); }

  // A layer with controls that appears takes the keyboard (the first one
  // made); the find bar takes it itself when it opens.
  void made(NodeKind parentKind, std::size_t index, Element& e) {
    if (!pendingFocus && ui::isFocusTakingLayer(parentKind, index, e.kind)) pendingFocus = &e;
  }

  void findBarChanged(Element& bar, FindBar::Change change) {
    if (change == FindBar::Change::opened) findBarOpened = bar.serial;
    if (change != FindBar::Change::closed) return;
    bool hadFocus = focus == bar.serial;
    for (const auto& c : bar.children) hadFocus = hadFocus || focus == c->serial;
    findBarClosedWithFocus = findBarClosedWithFocus || hadFocus;
  }

  void afterReconcile() {
    visit(*tree.root(), [&](Element& e) {
      if (e.kind == NodeKind::WebViewSurface) listenToPage(e);
    });
  }

  // The find bar's field has the keyboard: what is typed goes there.
  Element* focusedField() const {
    Element* e = find(focus);
    return e && isOpenField(*e) && !e->inert ? e : nullptr;
  }

  void focusField(Element& bar) {
    focus = bar.serial;
    bar.findBar->selectAll();
    // The keyboard may be in the page's own window (Ctrl+F pressed there).
    if (window && GetFocus() != window) SetFocus(window);
    if (accessibility) accessibility->focusChanged(focus);
    invalidate();
  }

  // After a render: an opened find bar takes the keyboard; one that closed
  // with the keyboard gives it back to the page it was searching (the
  // focus move that follows the render hands it over).
  void settleFindBar() {
    if (Element* bar = find(std::exchange(findBarOpened, 0)); bar && isOpenField(*bar) && modalLayers.empty()) {
      focusField(*bar);
    }
    if (!std::exchange(findBarClosedWithFocus, false) || pageHasFocus()) return;
    for (Element* stop : focusChain()) {
      if (stop->kind == NodeKind::WebViewSurface) {
        focus = stop->serial;
        return;
      }
    }
  }

  std::vector<std::uint64_t> layerSerials() const {
    std::vector<std::uint64_t> serials;
    for (const Element* layer : modalLayers) serials.push_back(layer->serial);
    return serials;
  }

  // The element that takes the pointer at (x, y): an enabled button, or a
  // surface that swallows it (null: nothing there takes it).
  Element* hit(Element& e, float x, float y) const {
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
        return isOpenField(e) ? &e : nullptr;
      default:
        return nullptr;
    }
  }

  Element* hitAt(float x, float y) const {
    if (!tree.root()) return nullptr;
    if (!modalLayers.empty()) return hit(*modalLayers.back(), x, y);
    return hit(*tree.root(), x, y);
  }

  // What the painters and the overlays read of the moment.
  Scene scene() const {
    Scene now;
    now.states = ControlStates{focus, focusVisible, isFocusedWindow(), hover, pressed};
    now.tooltipOwner = find(tooltipFor);
    if (now.tooltipOwner) now.tooltip = components::tooltipBox(*now.tooltipOwner, fonts, view.width);
    now.scale = view.scale;
    return now;
  }

  void paintAll(ID2D1RenderTarget* rt) { painter.paintAll(rt, scene()); }

  bool isFocusedWindow() const { return !window || GetFocus() == window; }

  // --- the window ------------------------------------------------------------

  void invalidate() {
    if (!window) return;
    InvalidateRect(window, nullptr, FALSE);
    // Hover, focus, the tooltip and the animations all end here: the
    // overlays follow whatever changed.
    syncOverlays();
    overlays.invalidate();
  }

  void onPaint() {
    target.paint(factory.Get(), window, view.dpi, [this](ID2D1RenderTarget* rt) { paintAll(rt); });
  }

  void setHover(Element* e) {
    const std::uint64_t serial = e ? e->serial : 0;
    if (serial == hover) return;
    hover = serial;
    if (tooltipFor && tooltipFor != serial) tooltipFor = 0;
    if (window) {
      KillTimer(window, kTooltipTimer);
      if (e && hasTooltip(*e)) SetTimer(window, kTooltipTimer, kTooltipDelayMs, nullptr);
    }
    invalidate();
  }

  static bool hasTooltip(const Element& e) { return (e.kind == NodeKind::SmallFab || e.iconOnly) && !e.label.empty(); }

  void trackLeave(HWND w) {
    TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, w, 0};
    if (TrackMouseEvent(&track)) tracking = w;
  }

  // The pointer, from the window or from an overlay (`from`); the position
  // in the window's client coordinates, physical pixels.
  void pointer(HWND from, UINT message, WPARAM, LPARAM lParam) {
    const float x = static_cast<float>(lparamX(lParam) / view.scale), y = static_cast<float>(lparamY(lParam) / view.scale);
    switch (message) {
      case WM_MOUSEMOVE: {
        if (from && tracking != from) trackLeave(from);
        Element* e = hitAt(x, y);
        setHover(e && isButton(e->kind) ? e : nullptr);
        break;
      }
      case WM_MOUSELEAVE: {
        if (from == tracking) tracking = nullptr;
        POINT at{};
        HWND under = GetCursorPos(&at) ? WindowFromPoint(at) : nullptr;
        if (!overlays.isOwnWindow(under)) {
          setHover(nullptr);
          break;
        }
        // Onto another of our windows, one that may have just appeared
        // under a pointer at rest and so reports no move (the bar), or a
        // leave that a press's capture caused: what lies under the pointer
        // is hovered now, and the watch goes on over that window (during a
        // press, the release renews it).
        if (GetCapture() != window && tracking != under) trackLeave(under);
        ScreenToClient(window, &at);
        Element* e = hitAt(static_cast<float>(at.x / view.scale), static_cast<float>(at.y / view.scale));
        setHover(e && isButton(e->kind) ? e : nullptr);
        break;
      }
      case WM_LBUTTONDOWN: {
        Element* e = hitAt(x, y);
        tooltipFor = 0;
        backdropPressed = 0;
        pressed = 0;
        if (e && isButton(e->kind)) {
          pressed = e->serial;
          setHover(e);
          if (e->focusOnClick) {
            focus = e->serial;  // a click focuses the button, without a ring
            focusVisible = false;
            if (accessibility) accessibility->focusChanged(focus);
          }
        } else if (e && isOpenField(*e)) {
          focus = e->serial;
          focusVisible = false;
          e->findBar->clickAt(fonts, x);
          if (accessibility) accessibility->focusChanged(focus);
        } else if (e && e->kind == NodeKind::ModalLayer) {
          backdropPressed = e->serial;
        }
        // The keyboard stays with the window, also after a click on an
        // overlay, and the release comes back to the window. A click beside
        // our controls leaves the page its keyboard.
        if (window) {
          if (pressed || !pageHasFocus()) SetFocus(window);
          SetCapture(window);
        }
        invalidate();
        break;
      }
      case WM_LBUTTONUP: {
        if (window && GetCapture() == window) {
          ReleaseCapture();
          // The capture ended the watch for the pointer leaving: it starts
          // again on the window now under the pointer, or the hover ends if
          // that is none of ours (the page).
          tracking = nullptr;
          POINT at{};
          HWND under = GetCursorPos(&at) ? WindowFromPoint(at) : nullptr;
          if (overlays.isOwnWindow(under)) {
            trackLeave(under);
          } else {
            setHover(nullptr);
          }
        }
        Element* e = hitAt(x, y);
        const std::uint64_t pressedSerial = std::exchange(pressed, 0);
        const std::uint64_t backdrop = std::exchange(backdropPressed, 0);
        invalidate();
        // Only a click that begins and ends on the same control acts; on the
        // dim area, only one that begins and ends there dismisses.
        if (e && pressedSerial && e->serial == pressedSerial) {
          press(e);
        } else if (e && backdrop && e->serial == backdrop) {
          press(e);
        }
        break;
      }
      default:
        break;
    }
  }

  static void press(Element* e) {
    if (!e) return;
    // A copy: the press may lead to a render that replaces this very element.
    auto action = e->node.onPressed;
    if (action) action();
  }

  void moveFocusBy(int step) {
    tabFrom(focus, step > 0 ? ui::TabDirection::forward : ui::TabDirection::backward);
  }

  // --- the keyboard and the page ---------------------------------------------
  // The page keeps the keyboard in the engine's window, which the Tab order
  // below cannot walk: the page is one stop in it (ui/focus_order.h), handed
  // the keyboard through its surface source, and it says when Tab leaves it.

  static bool isPageStop(const Element& e) {
    return e.kind == NodeKind::WebViewSurface && e.node.surface && !e.inert;
  }

  bool pageHasFocus() const {
    const Element* e = find(focus);
    return e && e->kind == NodeKind::WebViewSurface;
  }

  // Screen readers follow the engine's own focus inside the page.
  std::uint64_t accessibleFocus() const { return pageHasFocus() ? 0 : focus; }

  // Tab (or Shift+Tab) from the stop `from`, round the window's Tab order.
  void tabFrom(std::uint64_t from, ui::TabDirection direction) {
    const auto chain = focusChain();
    std::vector<bool> pages;
    std::optional<std::size_t> at;
    for (std::size_t i = 0; i < chain.size(); ++i) {
      pages.push_back(chain[i]->kind == NodeKind::WebViewSurface);
      if (chain[i]->serial == from) at = i;
    }
    const auto stop = ui::nextTabStop(pages, at, direction);
    if (!stop) return;
    Element* next = chain[stop->stop];
    focusVisible = true;
    if (next->kind == NodeKind::WebViewSurface) {
      enterPage(*next, stop->entry);
    } else {
      focusControl(*next);
    }
    invalidate();
  }

  void enterPage(Element& page, ui::PageEntry where) {
    focus = page.serial;
    if (accessibility) accessibility->focusChanged(0);
    page.node.surface->focus(where);
  }

  // A control of ours takes the keyboard, from the page too.
  void focusControl(Element& control) {
    const bool fromPage = pageHasFocus();
    focus = control.serial;
    if (accessibility) accessibility->focusChanged(focus);
    if (fromPage && window && GetActiveWindow() == window) SetFocus(window);
  }

  void listenToPage(Element& e) {
    if (!e.node.surface) return;
    ui::SurfaceSource* source = e.node.surface.get();
    source->setFocusLeftHandler([this, source](ui::TabDirection direction) {
      for (Element* stop : focusChain()) {
        if (stop->kind == NodeKind::WebViewSurface && stop->node.surface.get() == source) {
          tabFrom(stop->serial, direction);
          return;
        }
      }
    });
  }

  // After a render moved the focus: a page that got it takes the keyboard
  // where it had it (at start, and when the layer that took it went), and a
  // control that took it from the page takes the keyboard too.
  void applyFocusMove(std::uint64_t before) {
    if (focus == before) return;
    Element* now = find(focus);
    const Element* was = find(before);
    if (now && now->kind == NodeKind::WebViewSurface) {
      enterPage(*now, ui::PageEntry::resume);
    } else if (was && was->kind == NodeKind::WebViewSurface && window && GetActiveWindow() == window) {
      SetFocus(window);
    }
  }

  // The window is active again (Alt+Tab back): Windows gives the keyboard to
  // the window itself, and the page, if it had it, takes it back.
  bool onActivate(WPARAM wParam) {
    if (LOWORD(wParam) == WA_INACTIVE || HIWORD(wParam) != 0 || !pageHasFocus()) return false;
    Element* page = find(focus);
    if (!page || !isPageStop(*page)) return false;
    enterPage(*page, ui::PageEntry::resume);
    return true;
  }

  // The keyboard went to a child window that is none of ours: the page's
  // (a click in it). Tab goes on from the page from now on.
  void onKillFocus(HWND to) {
    if (!window || !to || overlays.isOwnWindow(to) || !IsChild(window, to)) return;
    for (Element* stop : focusChain()) {
      if (stop->kind == NodeKind::WebViewSurface && stop->shown) {
        focus = stop->serial;
        focusVisible = false;
        if (accessibility) accessibility->focusChanged(0);
        return;
      }
    }
  }

std::vector<AccessibleControl> describe() const {
  const Impl& d = *this;
  std::vector<AccessibleControl> out;
  if (!d.tree.root()) return out;
  visit(*d.tree.root(), [&](Element& e) {
    if (e.inert) return;
    AccessibleControl c;
    c.serial = e.serial;
    c.bounds = d.view.physical(e.rect);
    c.host = d.overlays.windowOf(e.serial);
    if (isButton(e.kind)) {
      c.role = AccessibleRole::button;
      c.name = e.name();
      c.enabled = e.enabled();
      c.focused = e.serial == d.focus;
    } else if (isOpenField(e)) {
      c.role = AccessibleRole::edit;
      c.name = e.node.label;
      c.description = e.node.secondaryText;  // the count
      c.value = e.findBar->field().utf8();
      c.focused = e.serial == d.focus;
    } else if (e.kind == NodeKind::Card && e.node.alert) {
      c.role = AccessibleRole::alert;
      c.name = e.node.text;
      c.description = e.node.secondaryText;
    } else if (e.kind == NodeKind::AlertDialog) {
      c.role = AccessibleRole::dialog;
      c.name = e.node.text;
      c.description = e.node.secondaryText;
    } else if (e.kind == NodeKind::Snackbar) {
      c.role = AccessibleRole::status;
      c.name = e.node.text;
    } else if (e.kind == NodeKind::CircularProgress || e.kind == NodeKind::LinearProgress) {
      c.role = AccessibleRole::progress;
      c.name = "Loading";
    } else if (e.kind == NodeKind::Text && !e.node.text.empty()) {
      c.role = AccessibleRole::text;
      c.name = e.node.text;
    } else {
      return;
    }
    out.push_back(std::move(c));
  });
  return out;
}

void activate(std::uint64_t serial) { press(find(serial)); }

void setValue(std::uint64_t serial, const std::string& value) {
  if (Element* e = find(serial); e && isOpenField(*e) && !e->inert) e->findBar->setText(value);
}

  // `system`: WM_SYSKEYDOWN, a key pressed with Alt.
  bool onKey(WPARAM key, bool system) {
    ui::KeyModifiers held = heldModifiers();
    // Bit 29 of a system key's lParam, not the key state, says Alt is held.
    if (system) held.alt = true;
    if (Element* bar = focusedField(); bar && bar->findBar->keyDown(key, held, window)) {
      invalidate();
      return true;
    }
    if (!system) {
      switch (key) {
        case VK_TAB:
          moveFocusBy(held.shift ? -1 : 1);
          return true;
        case VK_RETURN: case VK_SPACE:
          if (Element* e = find(focus); e && isButton(e->kind) && e->enabled() && !e->inert) {
            focusVisible = true;
            press(e);
            return true;
          }
          break;
        case VK_ESCAPE:
          if (!modalLayers.empty()) {
            press(modalLayers.back());
            return true;
          }
          break;
        default:
          break;
      }
    }
    return shortcut(key, held);
  }

  bool onChar(WPARAM unit) {
    Element* bar = focusedField();
    if (!bar || !bar->findBar->typed(static_cast<wchar_t>(unit))) return false;
    invalidate();
    return true;
  }

  // The one rule for a key chord, whether pressed in the window or in the
  // page: true only when a shortcut acted.
  bool shortcut(WPARAM key, ui::KeyModifiers held) {
    const ui::Shortcut s = ui::shortcutFor(keyChord(key, held));
    if (s == ui::Shortcut::none || !modalLayers.empty()) return false;
    const bool findKey = s == ui::Shortcut::find || s == ui::Shortcut::findNext || s == ui::Shortcut::findPrevious;
    for (Element* c : shortcutButtons) {
      if (c->kind == NodeKind::FindBar) {
        if (!findKey || c->inert) continue;
        // Ctrl+F in an open bar takes the keyboard back to its field.
        if (s == ui::Shortcut::find && isOpenField(*c)) focusField(*c);
        auto action = c->node.onShortcut;  // a copy: the call may render
        if (action) action(s);
        return true;
      }
      if (c->node.shortcut == s && c->enabled() && !c->inert) {
        press(c);
        return true;
      }
    }
    return false;
  }
};

Win32Renderer::Win32Renderer(HWND window) : impl_(std::make_unique<Impl>(window)) {
  Impl& d = *impl_;
  d.view.setDpi(window ? std::max<UINT>(96, GetDpiForWindow(window)) : 96);
  d.view.readSize(d.window);
  d.accessibility = std::make_unique<Accessibility>(
      window, [&d]() { return d.describe(); }, [&d](std::uint64_t serial) { d.activate(serial); },
      [&d](std::uint64_t serial, const std::string& value) { d.setValue(serial, value); });
}

Win32Renderer::Win32Renderer(const Still& still) : impl_(std::make_unique<Impl>(nullptr)) {
  Impl& d = *impl_;
  d.clock.freeze(still.seconds);
  d.view.dpi = static_cast<UINT>(std::lround(96 * still.scale));
  d.view.scale = still.scale;
  d.view.width = still.width;
  d.view.height = still.height;
}

Win32Renderer::~Win32Renderer() {
  Impl& d = *impl_;
  // A page may outlive the window's drawing: it no longer tells us of its keyboard.
  if (d.tree.root()) {
    visit(*d.tree.root(), [](Element& e) {
      if (e.node.surface) e.node.surface->setFocusLeftHandler(nullptr);
    });
  }
  d.overlays.clear();
  if (d.window) {
    KillTimer(d.window, kTooltipTimer);
  }
  d.accessibility.reset();
  d.tree.clear();
}

void Win32Renderer::render(const ui::Node& tree) {
  Impl& d = *impl_;
  // The theme comes first: every element below reads its colours.
  if (tree.kind == NodeKind::Application) d.tree.applyTheme(tree.theme);
  const auto layersBefore = d.layerSerials();
  d.pendingFocus = nullptr;
  d.tree.render(tree);
  d.afterReconcile();
  d.arrangeInput();
  const std::uint64_t focusBefore = d.focus;
  d.moveFocus(layersBefore);
  d.settleFindBar();
  // Without a window there is no keyboard to hand over.
  if (d.window) d.applyFocusMove(focusBefore);
  if (!d.find(d.hover)) d.hover = 0;
  if (!d.find(d.pressed)) d.pressed = 0;
  if (!d.find(d.tooltipFor)) d.tooltipFor = 0;
  d.view.readSize(d.window);
  d.layout();
  d.clock.update(d.tree.root());
  if (d.accessibility) {
    d.accessibility->treeChanged();
    if (d.focus != focusBefore) d.accessibility->focusChanged(d.accessibleFocus());
  }
  d.invalidate();
}

bool Win32Renderer::offerKey(const ui::NativeKey& key) {
  return impl_->shortcut(static_cast<WPARAM>(key.code), key.modifiers);
}

bool Win32Renderer::handleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  Impl& d = *impl_;
  switch (message) {
    case WM_PAINT:
      d.onPaint();
      *result = 0;
      return true;
    case WM_ERASEBKGND:
      *result = 1;  // all painted in WM_PAINT: no flicker of the class brush
      return true;
    case WM_SIZE:
      d.view.readSize(d.window);
      d.layout();
      d.clock.update(d.tree.root());
      d.invalidate();
      return false;  // the owner may lay out its own children too
    case WM_DPICHANGED:
      setDpi(static_cast<UINT>((static_cast<std::uint64_t>(wParam) >> 16) & 0xFFFF));
      return false;  // the owner applies the suggested window rectangle
    case WM_MOVE:
      // DefWindowProc sends it for every WM_WINDOWPOSCHANGED that moved the
      // window, also when the system's own loop drags it.
      if (Element* root = d.tree.root()) tellPagesWindowMoved(*root);
      return false;
    case WM_TIMER:
      if (d.clock.isFrame(wParam)) {
        d.invalidate();
      } else if (wParam == kTooltipTimer) {
        KillTimer(d.window, kTooltipTimer);
        if (Element* e = d.find(d.hover); e && Impl::hasTooltip(*e)) {
          d.tooltipFor = e->serial;
          d.invalidate();
        }
      } else {
        return false;
      }
      *result = 0;
      return true;
    case WM_MOUSEMOVE: case WM_MOUSELEAVE: case WM_LBUTTONDOWN: case WM_LBUTTONUP:
      d.pointer(d.window, message, wParam, lParam);
      *result = 0;
      return true;
    case WM_PRINTCLIENT:
      WindowTarget::print(d.factory.Get(), d.window, reinterpret_cast<HDC>(wParam), d.view.dpi,
                          [&d](ID2D1RenderTarget* rt) { d.paintAll(rt); });
      *result = 0;
      return true;
    case WM_PARENTNOTIFY:
      // A child window of someone else's appeared (the engine's page): the
      // overlays go back above it, now and once more after its maker has
      // finished placing it, which may raise it again.
      if (LOWORD(wParam) == WM_CREATE) {
        d.overlays.raise();
        if (d.window) PostMessageW(d.window, OverlaySync::raiseMessage(), 0, 0);
      }
      return false;
    case WM_CHAR:
      if (d.onChar(wParam)) {
        *result = 0;
        return true;
      }
      return false;
    case WM_KEYDOWN:
      if (d.onKey(wParam, false)) {
        *result = 0;
        return true;
      }
      return false;
    case WM_SYSKEYDOWN:
      // Alt with a key: bit 29 of lParam.
      if ((static_cast<std::uint64_t>(lParam) & (1u << 29)) != 0 && d.onKey(wParam, true)) {
        *result = 0;
        return true;
      }
      return false;
    case WM_SETFOCUS: case WM_KILLFOCUS:
      if (message == WM_KILLFOCUS) d.onKillFocus(reinterpret_cast<HWND>(wParam));
      d.invalidate();
      return false;
    case WM_ACTIVATE:
      // Handled: DefWindowProc would give the keyboard to the window.
      if (d.onActivate(wParam)) {
        *result = 0;
        return true;
      }
      return false;
    case WM_GETOBJECT:
      if (d.accessibility) return d.accessibility->answer(wParam, lParam, result);
      return false;
    default:
      if (message != 0 && message == OverlaySync::raiseMessage()) {
        d.overlays.raise();
        *result = 0;
        return true;
      }
      return false;
  }
}

void Win32Renderer::setDpi(UINT dpi) {
  Impl& d = *impl_;
  if (dpi == 0 || dpi == d.view.dpi) return;
  d.view.setDpi(dpi);
  d.view.readSize(d.window);
  d.layout();
  d.invalidate();
}

UINT Win32Renderer::dpi() const noexcept { return impl_->view.dpi; }

std::size_t Win32Renderer::createdCount() const noexcept { return impl_->tree.createdCount(); }

std::string Win32Renderer::focusedName() const {
  const Element* e = impl_->find(impl_->focus);
  return e ? e->name() : std::string();
}
std::string Win32Renderer::hoveredName() const {
  const Element* e = impl_->find(impl_->hover);
  return e ? e->name() : std::string();
}

IUnknown* Win32Renderer::accessibleRoot() {
  return impl_->accessibility ? impl_->accessibility->root() : nullptr;
}

void Win32Renderer::paint(ID2D1RenderTarget* target) { impl_->paintAll(target); }

ID2D1Factory* Win32Renderer::factory() const noexcept { return impl_->factory.Get(); }

void Win32Renderer::forEachPlaced(const PlacedVisitor& place) const {
  if (!impl_->tree.root()) return;
  visit(*impl_->tree.root(), [&](Element& e) { place(e.kind, e.name(), e.rect.x, e.rect.y, e.rect.w, e.rect.h); });
}


}  // namespace vd::win32
