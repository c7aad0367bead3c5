#include "win32/renderer.h"

#include <d2d1.h>
#include <wincodec.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <optional>
#include <unordered_map>
#include <utility>

#include "com/ptr.h"
#include "ui/focus_order.h"
#include "ui/progress_motion.h"
#include "win32/accessibility.h"
#include "win32/element.h"
#include "win32/icons.h"
#include "win32/key_input.h"
#include "win32/overlay.h"
#include "win32/painter.h"
#include "win32/text.h"
#include "win32/window_target.h"

namespace vd::win32 {

using ui::Node;
using ui::NodeKind;

namespace {

constexpr UINT_PTR kAnimationTimer = 0x5644;  // "VD"
constexpr UINT_PTR kTooltipTimer = 0x5645;
constexpr UINT kFrameMs = 16;
constexpr UINT kTooltipDelayMs = 500;

// The MD3 sizes the GTK host's style sheet gives its widgets.
constexpr float kButtonHeight = 40;
constexpr float kButtonIcon = 18;
constexpr float kFabSize = 40;
constexpr float kFabIcon = 24;
constexpr float kFabInset = 16;
constexpr float kCircularSize = 48;
constexpr float kCircularStroke = 4;
constexpr float kDialogPadding = 24;
constexpr float kDialogMin = 280;
constexpr float kDialogMax = 560;
constexpr float kFocusRing = 3;
constexpr float kFocusOffset = 2;
constexpr float kSnackbarRadius = 4;
constexpr float kTooltipRadius = 4;

// The box shadows of the floating surfaces (button, dialog, snackbar).
constexpr Shadow kKeyShadow{0, 1, 3, 0, 0x4D000000};
constexpr Shadow kAmbientShadow{0, 4, 8, 3, 0x26000000};
constexpr Shadow kKeyShadowRaised{0, 2, 3, 0, 0x4D000000};
constexpr Shadow kAmbientShadowRaised{0, 6, 10, 4, 0x26000000};
// A card's: one faint, wide shadow cast downwards, a slate tint, not black.
constexpr Shadow kCardShadow{0, 10, 30, 0, 0x1A0F172A};

Shadow tinted(Shadow s, Argb shadowColor) {
  s.color = (shadowColor & 0x00FFFFFFu) | (s.color & 0xFF000000u);
  return s;
}

Node withoutChildren(const Node& n) {
  Node copy;
  copy.kind = n.kind;
  copy.text = n.text;
  copy.secondaryText = n.secondaryText;
  copy.icon = n.icon;
  copy.color = n.color;
  copy.background = n.background;
  copy.borderColor = n.borderColor;
  copy.borderWidth = n.borderWidth;
  copy.radius = n.radius;
  copy.size = n.size;
  copy.lineHeight = n.lineHeight;
  copy.fontWeight = n.fontWeight;
  copy.wrap = n.wrap;
  copy.shadow = n.shadow;
  copy.expand = n.expand;
  copy.nearestNeighbour = n.nearestNeighbour;
  copy.alert = n.alert;
  copy.padding = n.padding;
  copy.onPressed = n.onPressed;
  copy.shortcut = n.shortcut;
  copy.label = n.label;
  copy.onTextChanged = n.onTextChanged;
  copy.onShortcut = n.onShortcut;
  copy.screen = n.screen;
  copy.theme = n.theme;
  copy.surface = n.surface;
  return copy;
}

float f(double v) { return static_cast<float>(v); }

// Whole logical pixels, as GTK allocates.
float snap(float v) { return std::floor(v); }

int lparamX(LPARAM l) { return static_cast<short>(static_cast<unsigned>(l) & 0xFFFF); }
int lparamY(LPARAM l) { return static_cast<short>((static_cast<unsigned>(l) >> 16) & 0xFFFF); }

// Posted to the window: raise the overlays above the page again.
UINT raiseMessage() {
  static const UINT message = RegisterWindowMessageW(L"dev.velorin.Duvoru.RaiseOverlays");
  return message;
}

// What a control is called: its label, its tooltip, or a text's content.
std::string nameOf(const Element* e) {
  if (!e) return {};
  if (e->kind == NodeKind::FindBar) return e->node.label;
  return e->iconOnly ? e->node.secondaryText : e->node.text;
}

}  // namespace

struct Win32Renderer::Impl {
  HWND window = nullptr;
  Fonts fonts;
  ComPtr<ID2D1Factory> factory;
  WindowTarget target;
  UINT dpi = 96;
  double scale = 1;
  float width = 0, height = 0;  // logical

  ui::Theme theme;
  std::shared_ptr<const ui::Theme> themeSource;
  std::unique_ptr<Element> root;
  std::size_t created = 0;
  std::uint64_t nextSerial = 1;
  std::unordered_map<std::uint64_t, Element*> bySerial;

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

  // What floats over the shown page, each in a child window above it, from
  // the bottom of the Z order up; serial 0 is the tooltip.
  struct Floating {
    std::uint64_t serial = 0;
    std::unique_ptr<OverlayWindow> window;
  };
  std::vector<Floating> overlays;
  bool syncing = false;
  bool animating = false;
  std::optional<double> frozenTime;     // offscreen pictures: one moment of the animations
  std::unique_ptr<Accessibility> accessibility;

  explicit Impl(HWND w) : window(w) {
    D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, __uuidof(ID2D1Factory), nullptr,
                      reinterpret_cast<void**>(factory.GetAddressOf()));
  }

  Element* find(std::uint64_t serial) const {
    auto it = bySerial.find(serial);
    return it == bySerial.end() ? nullptr : it->second;
  }

  // --- reconciliation --------------------------------------------------------

  void applyTheme(const std::shared_ptr<const ui::Theme>& source) {
    if (!source || source == themeSource) return;
    themeSource = source;
    theme = *source;
  }

  static bool compatible(const Element& e, const Node& n) {
    if (e.kind != n.kind) return false;
    // Another source is another screen's page: its surface is its own.
    if (n.kind == NodeKind::WebViewSurface) return e.node.surface == n.surface;
    if (n.kind == NodeKind::Card) return e.node.alert == n.alert;
    return true;
  }

  std::unique_ptr<Element> create(const Node& n) {
    auto e = std::make_unique<Element>();
    e->kind = n.kind;
    e->serial = nextSerial++;
    ++created;
    update(*e, n);
    return e;
  }

  void update(Element& e, const Node& n) {
    e.node = withoutChildren(n);
    if (n.kind == NodeKind::Application) {
      applyTheme(n.theme);
      if (window && !n.text.empty()) SetWindowTextW(window, widen(n.text).c_str());
    }
    const bool filled = n.kind == NodeKind::FilledButton;
    switch (n.kind) {
      case NodeKind::Text:
        e.label.set(n.text, TextStyle{n.size > 0 ? f(n.size) : 14, n.fontWeight, f(n.lineHeight), n.wrap});
        break;
      case NodeKind::FilledButton: case NodeKind::OutlinedButton: case NodeKind::TextButton:
        e.iconOnly = n.kind == NodeKind::TextButton && n.text.empty() && !n.icon.empty();
        if (e.iconOnly) {
          e.label.set(n.secondaryText, TextStyle{12, 400, 0, false});  // the tooltip
        } else {
          e.label.set(n.text, TextStyle{14, filled ? theme.filledButton.labelWeight : 500, 0, false});
        }
        break;
      case NodeKind::FindBar:
        updateFindBar(e, n);
        return;
      case NodeKind::SmallFab:
        e.label.set(n.text, TextStyle{12, 400, 0, false});  // the tooltip
        break;
      case NodeKind::AlertDialog:
        e.label.set(n.text, TextStyle{24, 400, 0, true});
        e.label2.set(n.secondaryText, TextStyle{14, 400, 0, true});
        break;
      case NodeKind::Snackbar: {
        e.label.set(n.text, TextStyle{14, 400, 0, true});
        // Its close button: there while the snackbar can be closed.
        if (n.onPressed) {
          Node close;
          close.kind = NodeKind::TextButton;
          close.icon = "close";
          close.secondaryText = n.secondaryText;  // the accessible name and tooltip
          close.onPressed = n.onPressed;
          if (!e.floating) {
            e.floating = create(close);
          } else {
            update(*e.floating, close);
          }
        } else {
          e.floating.reset();
        }
        break;
      }
      case NodeKind::WebViewSurface:
        e.hosted = e.node.surface ? static_cast<webview::webview2::HostedView*>(e.node.surface->nativeView())
                                  : nullptr;
        listenToPage(e);
        break;
      default:
        break;
    }
    reconcileChildren(e, n.children);
    if (n.kind == NodeKind::AppFrame) reconcileFloating(e, n.floating.get());
  }

  void updateFindBar(Element& e, const Node& n) {
    if (!e.findBar) e.findBar = std::make_unique<FindBar>();
    const auto change = e.findBar->update(n);
    if (change == FindBar::Change::opened) findBarOpened = e.serial;
    if (change == FindBar::Change::closed) {
      bool hadFocus = focus == e.serial;
      for (const auto& c : e.children) hadFocus = hadFocus || focus == c->serial;
      findBarClosedWithFocus = findBarClosedWithFocus || hadFocus;
    }
    reconcileChildren(e, FindBar::buttons(n));
    for (auto& c : e.children) c->focusOnClick = false;
  }

  static std::size_t childSlots(NodeKind k, std::size_t given) {
    switch (k) {
      case NodeKind::Fill: case NodeKind::TopEdge: case NodeKind::Center: case NodeKind::Padding:
      case NodeKind::WidthLimit: case NodeKind::ColoredBox: case NodeKind::Card: case NodeKind::ModalLayer:
      case NodeKind::ScreenSlot:
        return std::min<std::size_t>(1, given);
      case NodeKind::Column: case NodeKind::AlertDialog: case NodeKind::Snackbar: case NodeKind::Stack:
      case NodeKind::Application: case NodeKind::AppFrame: case NodeKind::FindBar:
        return given;
      default:
        return 0;
    }
  }

  void reconcileChildren(Element& parent, const std::vector<Node>& nodes) {
    const std::size_t wanted = childSlots(parent.kind, nodes.size());
    while (parent.children.size() > wanted) parent.children.pop_back();
    for (std::size_t i = 0; i < wanted; ++i) {
      if (i < parent.children.size() && compatible(*parent.children[i], nodes[i])) {
        update(*parent.children[i], nodes[i]);
        continue;
      }
      auto fresh = create(nodes[i]);
      // A layer with controls that appears takes the keyboard; a snackbar
      // only informs, so the keyboard stays where the user was. The find
      // bar opens closed and takes the keyboard itself when it opens. The
      // link bubble is not drawn on this host: the engine shows its own
      // status bubble with the link's address over the page.
      if (parent.kind == NodeKind::Stack && i > 0 && !pendingFocus && nodes[i].kind != NodeKind::Snackbar &&
          nodes[i].kind != NodeKind::FindBar && nodes[i].kind != NodeKind::LinkBubble) {
        pendingFocus = fresh.get();
      }
      if (i < parent.children.size()) {
        parent.children[i] = std::move(fresh);
      } else {
        parent.children.push_back(std::move(fresh));
      }
    }
  }

  void reconcileFloating(Element& frame, const Node* n) {
    if (frame.floating && (!n || !compatible(*frame.floating, *n))) frame.floating.reset();
    if (!n) return;
    if (frame.floating) {
      update(*frame.floating, *n);
    } else {
      frame.floating = create(*n);
    }
  }

  // --- layout --------------------------------------------------------------

  float buttonPadding(const Element& e) const { return e.kind == NodeKind::TextButton ? 12.0f : 24.0f; }

  float naturalWidth(Element& e) {
    const Node& n = e.node;
    switch (e.kind) {
      case NodeKind::Text: return e.label.naturalWidth(fonts);
      case NodeKind::Icon: return f(n.size);
      case NodeKind::CircularProgress: return kCircularSize;
      case NodeKind::Gap: case NodeKind::LinearProgress: case NodeKind::WebViewSurface: return 0;
      case NodeKind::SmallFab: return kFabSize;
      case NodeKind::FilledButton: case NodeKind::OutlinedButton: case NodeKind::TextButton: {
        if (e.iconOnly) return kFabSize;
        const float text = e.label.naturalWidth(fonts);
        const bool glyph = iconPath(n.icon) != nullptr;
        return 2 * buttonPadding(e) + (glyph ? kButtonIcon : 0) + (glyph && text > 0 ? 8 : 0) + text;
      }
      case NodeKind::Padding:
        return (e.children.empty() ? 0 : naturalWidth(*e.children[0])) + f(n.padding.left + n.padding.right);
      case NodeKind::WidthLimit: {
        // A width limit asks for all the width it may have, so that a centred
        // card is exactly as wide as its limit wherever the window allows it.
        return f(n.size);
      }
      case NodeKind::AlertDialog: {
        float inner = std::max(e.label.naturalWidth(fonts), e.label2.naturalWidth(fonts));
        inner = std::max(inner, actionsWidth(e));
        return std::clamp(inner + 2 * kDialogPadding, kDialogMin, kDialogMax);
      }
      default: {
        float w = 0;
        for (auto& c : e.children) w = std::max(w, naturalWidth(*c));
        return w;
      }
    }
  }

  float actionsWidth(Element& dialog) {
    float w = 0;
    for (std::size_t i = 0; i < dialog.children.size(); ++i) w += naturalWidth(*dialog.children[i]) + (i ? 8.0f : 0.0f);
    return w;
  }

  float heightFor(Element& e, float w) {
    const Node& n = e.node;
    switch (e.kind) {
      case NodeKind::Text: return e.label.heightFor(fonts, w);
      case NodeKind::Icon: case NodeKind::Gap: return f(n.size);
      case NodeKind::CircularProgress: return kCircularSize;
      case NodeKind::LinearProgress: return n.size > 0 ? f(n.size) : 4;
      case NodeKind::FilledButton: case NodeKind::OutlinedButton: case NodeKind::TextButton: return kButtonHeight;
      case NodeKind::SmallFab: return kFabSize;
      case NodeKind::WebViewSurface: return 0;
      case NodeKind::Padding:
        return (e.children.empty() ? 0 : heightFor(*e.children[0], std::max(0.0f, w - f(n.padding.left + n.padding.right)))) +
               f(n.padding.top + n.padding.bottom);
      case NodeKind::WidthLimit:
        return e.children.empty() ? 0 : heightFor(*e.children[0], std::min(w, f(n.size)));
      case NodeKind::Center:
        return e.children.empty() ? 0 : heightFor(*e.children[0], std::min(w, naturalWidth(*e.children[0])));
      case NodeKind::Column: {
        float h = 0;
        for (std::size_t i = 0; i < e.children.size(); ++i) h += heightFor(*e.children[i], w) + (i ? f(n.size) : 0);
        return h;
      }
      case NodeKind::AlertDialog: {
        const float inner = std::max(0.0f, w - 2 * kDialogPadding);
        return 2 * kDialogPadding + e.label.heightFor(fonts, inner) + 16 + e.label2.heightFor(fonts, inner) + 16 + 8 +
               kButtonHeight;
      }
      case NodeKind::Snackbar: return 0;  // placed by itself along the bottom edge
      default: {
        float h = 0;
        for (auto& c : e.children) h = std::max(h, heightFor(*c, w));
        return h;
      }
    }
  }

  void arrange(Element& e, Rect r) {
    e.rect = r;
    const Node& n = e.node;
    switch (e.kind) {
      case NodeKind::AppFrame:
        for (auto& c : e.children) arrange(*c, r);
        if (e.floating) {
          // The standard end-float inset of a floating action button.
          arrange(*e.floating, Rect{r.right() - kFabInset - kFabSize, r.bottom() - kFabInset - kFabSize, kFabSize,
                                    kFabSize});
        }
        break;
      case NodeKind::TopEdge:
        if (!e.children.empty()) arrange(*e.children[0], Rect{r.x, r.y, r.w, heightFor(*e.children[0], r.w)});
        break;
      case NodeKind::Center:
        if (!e.children.empty()) {
          Element& c = *e.children[0];
          const float cw = std::min(naturalWidth(c), r.w);
          const float ch = std::min(heightFor(c, cw), r.h);
          arrange(c, Rect{r.x + snap((r.w - cw) / 2), r.y + snap((r.h - ch) / 2), cw, ch});
        }
        break;
      case NodeKind::Padding:
        if (!e.children.empty()) {
          arrange(*e.children[0], r.inset(f(n.padding.left), f(n.padding.top), f(n.padding.right), f(n.padding.bottom)));
        }
        break;
      case NodeKind::WidthLimit:
        if (!e.children.empty()) {
          Rect inner = r;
          if (inner.w > f(n.size)) {
            inner.x += snap((inner.w - f(n.size)) / 2);
            inner.w = f(n.size);
          }
          arrange(*e.children[0], inner);
        }
        break;
      case NodeKind::Column: {
        float y = r.y;
        for (auto& c : e.children) {
          const float h = heightFor(*c, r.w);
          arrange(*c, Rect{r.x, y, r.w, h});
          y += h + f(n.size);
        }
        break;
      }
      case NodeKind::ModalLayer:
        if (!e.children.empty()) {
          Element& dialog = *e.children[0];
          const Rect area = r.inset(24, 24, 24, 24);
          const float dw = std::min(naturalWidth(dialog), area.w);
          const float dh = std::min(heightFor(dialog, dw), area.h);
          arrange(dialog, Rect{area.x + snap((area.w - dw) / 2), area.y + snap((area.h - dh) / 2), dw, dh});
        }
        break;
      case NodeKind::AlertDialog: {
        // Actions along the bottom, at the end, 8 apart.
        float x = r.right() - kDialogPadding;
        const float y = r.bottom() - kDialogPadding - kButtonHeight;
        for (std::size_t i = e.children.size(); i-- > 0;) {
          Element& b = *e.children[i];
          const float bw = naturalWidth(b);
          x -= bw;
          arrange(b, Rect{x, y, bw, kButtonHeight});
          x -= 8;
        }
        break;
      }
      case NodeKind::Snackbar: {
        // MD3: at the bottom, 16 from the edges, hugging its content up to a
        // limit; on the start side and clear of the end-float button's
        // corner, so that the Back button is never covered.
        const float avail = std::max(0.0f, r.w - 16 - (16 + kFabSize + 16 + 16));
        float actions = 0;
        for (auto& c : e.children) actions += naturalWidth(*c);
        const float closeW = e.floating ? kFabSize + 4 : 0;
        const float chrome = 16 + 8 + 8 + (e.children.empty() ? 0 : 4) + actions + closeW + 8;
        const float w = std::min({e.label.naturalWidth(fonts) + chrome, 600.0f, avail});
        const float textW = std::max(1.0f, w - chrome);
        const float h = std::max(48.0f, e.label.heightFor(fonts, textW) + 28);
        e.rect = Rect{r.x + 16, r.bottom() - 16 - h, w, h};
        float x = e.rect.right() - 8 - closeW;
        if (e.floating) arrange(*e.floating, Rect{x + 4, e.rect.y + (h - kButtonHeight) / 2, kFabSize, kButtonHeight});
        for (std::size_t i = e.children.size(); i-- > 0;) {
          const float bw = naturalWidth(*e.children[i]);
          x -= bw;
          arrange(*e.children[i], Rect{x, e.rect.y + (h - kButtonHeight) / 2, bw, kButtonHeight});
        }
        break;
      }
      case NodeKind::FindBar: {
        e.rect = e.findBar->place(fonts, r);
        const auto boxes = e.findBar->buttonBoxes(e.rect);
        for (std::size_t i = 0; i < e.children.size() && i < boxes.size(); ++i) arrange(*e.children[i], boxes[i]);
        break;
      }
      default:
        // Stack layers, fills, boxes, cards, slots: the child takes the area.
        for (auto& c : e.children) arrange(*c, r);
        break;
    }
  }

  void layout() {
    if (!root) return;
    arrange(*root, Rect{0, 0, width, height});
    placeSurfaces();
    syncOverlays();
  }

  // --- the page ------------------------------------------------------------

  // Client coordinates of the window, physical pixels.
  RECT physical(Rect r) const {
    auto px = [&](float v) { return static_cast<LONG>(std::lround(static_cast<double>(v) * scale)); };
    return RECT{px(r.x), px(r.y), px(r.right()), px(r.bottom())};
  }

  // The page is a window of its own above everything the renderer draws, so
  // it is shown only where nothing is drawn over it: not under an opaque
  // layer, and not while a dialog is open (the dialog would be hidden).
  void placeSurfaces() {
    if (!root) return;
    const bool dialogOpen = !modalLayers.empty();
    visit(*root, [&](Element& e) {
      if (e.kind != NodeKind::WebViewSurface || !e.hosted) return;
      const RECT bounds = physical(e.rect);
      if (e.placedScale != scale) {
        e.hosted->setRasterizationScale(scale);
        e.placedScale = scale;
      }
      if (!EqualRect(&bounds, &e.placed)) {
        e.hosted->setBounds(bounds);
        e.placed = bounds;
      }
      const bool visible = !e.inert && !dialogOpen && e.rect.w > 0 && e.rect.h > 0;
      if (visible != e.shown) {
        e.hosted->setVisible(visible);
        e.shown = visible;
      }
    });
  }

  // The engine places its own pop-ups (select lists, the IME's window, its
  // dialogs) on the screen, from where it last heard the window was.
  void parentMoved() {
    if (!root) return;
    visit(*root, [](Element& e) {
      if (e.kind == NodeKind::WebViewSurface && e.hosted) e.hosted->parentWindowMoved();
    });
  }

  // --- what floats over the page --------------------------------------------

  // One overlay: the element it shows (0: the tooltip), its box and corner
  // radius in logical pixels, whether a focus ring goes around it, and the
  // room its window leaves around the box for a ring.
  struct Piece {
    std::uint64_t serial = 0;
    Rect rect;
    float radius = 0;
    bool ring = false;
    float margin = 0;
  };

  // Kinds that draw something of their own; containers are looked into.
  static bool drawsItself(const Element& e) {
    switch (e.kind) {
      case NodeKind::LinearProgress: case NodeKind::CircularProgress: case NodeKind::Snackbar: case NodeKind::Card:
      case NodeKind::AlertDialog: case NodeKind::Text: case NodeKind::Icon:
        return true;
      case NodeKind::ColoredBox:
        return (e.node.background >> 24) != 0;
      case NodeKind::FindBar:
        return isOpenField(e);
      default:
        return isButton(e.kind);
    }
  }

  static bool overlaps(const Rect& a, const Rect& b) {
    return a.x < b.right() && b.x < a.right() && a.y < b.bottom() && b.y < a.bottom();
  }

  Piece pieceOf(const Element& e) const {
    Piece piece{e.serial, e.rect, 0, false, 0};
    if (isButton(e.kind)) {
      piece.radius = lookOf(e, false).radius;
      piece.ring = focusVisible && e.serial == focus && isFocusedWindow();
      // The ring coming and going then only reshapes the window.
      piece.margin = kFocusOffset + kFocusRing;
    } else if (e.kind == NodeKind::Snackbar) {
      piece.radius = kSnackbarRadius;
    } else if (e.kind == NodeKind::FindBar) {
      piece.radius = e.rect.h / 2;
    } else if (e.kind == NodeKind::Card) {
      piece.radius = f(e.node.radius);
    }
    return piece;
  }

  // Depth first in painting order: every element that draws itself, drawn
  // after the page and over it.
  void collectAbove(const Element& e, const Element& page, bool& passed, std::vector<Piece>& out) const {
    if (&e == &page) {
      passed = true;
      return;
    }
    if (passed && drawsItself(e)) {
      if (e.rect.w > 0 && e.rect.h > 0 && overlaps(e.rect, page.rect)) out.push_back(pieceOf(e));
      return;
    }
    for (const auto& c : e.children) collectAbove(*c, page, passed, out);
    if (e.floating) collectAbove(*e.floating, page, passed, out);
  }

  // Nothing floats while the page is hidden: the renderer's own drawing is
  // all there is to see then (the card, the prompt over its scrim).
  std::vector<Piece> floatingPieces() const {
    std::vector<Piece> out;
    if (!root) return out;
    const Element* page = nullptr;
    visit(*root, [&](Element& e) {
      if (!page && e.kind == NodeKind::WebViewSurface && e.shown) page = &e;
    });
    if (!page) return out;
    bool passed = false;
    collectAbove(*root, *page, passed, out);
    if (const auto tip = tooltipRect(); tip && overlaps(*tip, page->rect)) out.push_back(Piece{0, *tip, kTooltipRadius, false, 0});
    return out;
  }

  // A rounded box, physical pixels, relative to `origin`.
  HRGN roundRegion(Rect r, float radius, POINT origin) const {
    RECT box = physical(r);
    OffsetRect(&box, -origin.x, -origin.y);
    const int d = static_cast<int>(std::lround(2.0 * static_cast<double>(radius) * scale));
    // The lower and right edges of a round region lie one pixel inside.
    return d > 0 ? CreateRoundRectRgn(box.left, box.top, box.right + 1, box.bottom + 1, d, d)
                 : CreateRectRgn(box.left, box.top, box.right, box.bottom);
  }

  static Rect grown(Rect r, float by) { return Rect{r.x - by, r.y - by, r.w + 2 * by, r.h + 2 * by}; }

  // Creates, moves, reshapes and drops the overlays so that they match
  // what floats over the page now, and keeps them above the page.
  void syncOverlays() {
    if (!window || syncing) return;
    syncing = true;
    const auto pieces = floatingPieces();
    auto before = std::move(overlays);
    overlays.clear();
    bool changed = before.size() != pieces.size();
    for (const Piece& piece : pieces) {
      auto it = std::find_if(before.begin(), before.end(), [&](const Floating& o) { return o.serial == piece.serial && o.window; });
      Floating o;
      if (it != before.end()) {
        o = std::move(*it);
      } else {
        o.serial = piece.serial;
        o.window = makeOverlay(piece.serial);
        changed = true;
      }
      const RECT bounds = physical(grown(piece.rect, piece.margin));
      const POINT origin{bounds.left, bounds.top};
      HRGN shape = roundRegion(piece.rect, piece.radius, origin);
      if (piece.ring) {
        // The ring alone, with the page showing in the gap, as around a
        // button drawn in the window.
        HRGN outer = roundRegion(grown(piece.rect, kFocusOffset + kFocusRing), piece.radius + kFocusOffset + kFocusRing, origin);
        HRGN inner = roundRegion(grown(piece.rect, kFocusOffset), piece.radius + kFocusOffset, origin);
        CombineRgn(outer, outer, inner, RGN_DIFF);
        CombineRgn(shape, shape, outer, RGN_OR);
        DeleteObject(outer);
        DeleteObject(inner);
      }
      o.window->place(bounds, shape);
      overlays.push_back(std::move(o));
    }
    before.clear();  // what no longer floats goes
    raiseOverlays();
    syncing = false;
    if (changed && accessibility) accessibility->treeChanged();
  }

  std::unique_ptr<OverlayWindow> makeOverlay(std::uint64_t serial) {
    OverlayWindow::Owner owner;
    owner.factory = factory.Get();
    owner.paint = [this, serial](ID2D1RenderTarget* rt, POINT origin) { paintPiece(rt, serial, origin); };
    owner.pointer = [this](HWND from, UINT message, WPARAM wParam, LPARAM lParam) {
      pointer(from, message, wParam, lParam);
    };
    owner.dpi = [this] { return dpi; };
    return std::make_unique<OverlayWindow>(window, std::move(owner));
  }

  // The engine may make or raise its page's window after the overlays were
  // placed: they go back on top, in their order, whenever they are not.
  void raiseOverlays() {
    if (!window || overlays.empty()) return;
    bool inOrder = true;
    HWND w = GetWindow(window, GW_CHILD);  // the topmost child
    for (auto it = overlays.rbegin(); it != overlays.rend() && inOrder; ++it) {
      inOrder = w == it->window->hwnd();
      w = GetWindow(w, GW_HWNDNEXT);
    }
    if (inOrder) return;
    for (auto& o : overlays) {
      SetWindowPos(o.window->hwnd(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
  }

  HWND overlayFor(std::uint64_t serial) const {
    for (const auto& o : overlays) {
      if (o.serial == serial) return o.window->hwnd();
    }
    return nullptr;
  }

  bool isOwnWindow(HWND w) const {
    if (!w) return false;
    if (w == window) return true;
    return std::any_of(overlays.begin(), overlays.end(), [&](const Floating& o) { return o.window->hwnd() == w; });
  }

  template <typename Fn>
  static void visit(Element& e, const Fn& fn) {
    fn(e);
    for (auto& c : e.children) visit(*c, fn);
    if (e.floating) visit(*e.floating, fn);
  }

  // --- input rules -----------------------------------------------------------

  Element* content() const {
    if (!root) return nullptr;
    if (root->kind != NodeKind::Application) return root.get();
    if (!root->children.empty() && root->children[0]->kind != NodeKind::ModalLayer) return root->children[0].get();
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
    bySerial.clear();
    modalLayers.clear();
    shortcutButtons.clear();
    if (!root) return;
    visit(*root, [&](Element& e) { bySerial[e.serial] = &e; });
    if (root->kind == NodeKind::Application) {
      for (auto& c : root->children) {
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
    if (!root) return nullptr;
    if (!modalLayers.empty()) return hit(*modalLayers.back(), x, y);
    return hit(*root, x, y);
  }

  // --- painting --------------------------------------------------------------

  double animationSeconds(const Element& e) const {
    if (frozenTime) return *frozenTime;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - e.born).count();
  }

  struct ButtonLook {
    Argb background = 0, foreground = 0, stateBase = 0, border = 0;
    float borderWidth = 0, radius = 20;
  };

  ButtonLook lookOf(const Element& e, bool inSnackbar) const {
    const auto& s = theme.scheme;
    const Node& n = e.node;
    const bool enabled = e.enabled();
    const Argb disabled = withAlpha(s.onSurface, 0.38);
    ButtonLook look;
    switch (e.kind) {
      case NodeKind::FilledButton:
        look.radius = f(theme.filledButton.cornerRadius);
        look.borderWidth = f(theme.filledButton.outlineWidth);
        look.background = enabled ? s.primary : withAlpha(s.onSurface, 0.12);
        look.foreground = enabled ? s.onPrimary : disabled;
        look.stateBase = s.onPrimary;
        break;
      case NodeKind::OutlinedButton:
        look.foreground = enabled ? (n.color ? n.color : s.primary) : disabled;
        look.border = n.borderColor ? n.borderColor : s.outline;
        look.borderWidth = n.borderWidth > 0 ? f(n.borderWidth) : 1;
        look.stateBase = s.primary;
        break;
      case NodeKind::TextButton:
        if (e.iconOnly && inSnackbar) {
          look.foreground = s.inverseOnSurface;
          look.stateBase = s.inverseOnSurface;
        } else if (e.iconOnly) {
          look.foreground = enabled ? s.onSurfaceVariant : withAlpha(s.onSurfaceVariant, 0.38);
          look.stateBase = s.onSurfaceVariant;
        } else {
          look.foreground = enabled ? (inSnackbar ? s.inversePrimary : s.primary) : disabled;
          look.stateBase = inSnackbar ? s.inversePrimary : s.primary;
        }
        break;
      case NodeKind::SmallFab:
        look.radius = 12;
        look.background = n.background ? n.background : s.primaryContainer;
        look.foreground = n.color ? n.color : s.primary;
        look.stateBase = s.primary;
        break;
      default:
        break;
    }
    return look;
  }

  void paintButton(Painter& p, Element& e, bool inSnackbar) {
    const Rect r = e.rect;
    const ButtonLook look = lookOf(e, inSnackbar);
    const bool focused = focusVisible && e.serial == focus && isFocusedWindow();
    const bool pressedNow = e.serial == pressed && e.serial == hover;
    const bool hovered = e.serial == hover && e.enabled();
    if (e.kind == NodeKind::SmallFab) {
      const Argb shade = theme.scheme.shadow;
      p.shadow(r, look.radius, tinted(hovered ? kAmbientShadowRaised : kAmbientShadow, shade));
      p.shadow(r, look.radius, tinted(hovered ? kKeyShadowRaised : kKeyShadow, shade));
    } else if (e.kind == NodeKind::FilledButton && hovered && !pressedNow) {
      p.shadow(r, look.radius, tinted(kAmbientShadow, theme.scheme.shadow));
    }
    p.fill(r, look.background, look.radius);
    if (e.enabled()) {
      // MD3 state layers: 8 % on hover, 10 % when pressed or focused.
      const double opacity = pressedNow || focused ? 0.10 : hovered ? 0.08 : 0;
      if (opacity > 0) p.fill(r, withAlpha(look.stateBase, opacity), look.radius);
    }
    p.border(r, look.border, look.radius, look.borderWidth);
    if (focused) {
      const float out = kFocusOffset + kFocusRing;
      p.border(Rect{r.x - out, r.y - out, r.w + 2 * out, r.h + 2 * out}, theme.scheme.secondary, look.radius + out,
               kFocusRing);
    }
    // Icon and label, centred together.
    const auto* glyph = iconPath(e.node.icon);
    if (e.kind == NodeKind::SmallFab || e.iconOnly) {
      if (glyph) p.icon(*glyph, r.x + snap((r.w - kFabIcon) / 2), r.y + snap((r.h - kFabIcon) / 2), kFabIcon,
                        look.foreground);
      return;
    }
    const float textW = e.label.naturalWidth(fonts);
    const float contentW = (glyph ? kButtonIcon : 0) + (glyph && textW > 0 ? 8 : 0) + textW;
    float x = r.x + snap((r.w - contentW) / 2);
    if (glyph) {
      p.icon(*glyph, x, r.y + snap((r.h - kButtonIcon) / 2), kButtonIcon, look.foreground);
      x += kButtonIcon + 8;
    }
    if (IDWriteTextLayout* layout = e.label.layoutFor(fonts, textW + 1)) {
      const float th = e.label.heightFor(fonts, textW + 1);
      p.text(layout, x, r.y + std::round((r.h - th) / 2), look.foreground);
    }
  }

  void paintCircular(Painter& p, const Element& e) {
    const Rect r = e.rect;
    const float d = std::min({r.w, r.h, kCircularSize});
    const float radius = (d - kCircularStroke) / 2;
    const float cx = r.x + r.w / 2, cy = r.y + r.h / 2;
    const auto [start, sweep] = ui::spinnerArc(animationSeconds(e));
    if ((e.node.background >> 24) != 0) {
      p.arc(cx, cy, radius, 0, 2 * std::numbers::pi, kCircularStroke, e.node.background, false);
    }
    p.arc(cx, cy, radius, start, sweep, kCircularStroke, e.node.color ? e.node.color : theme.scheme.primary, true);
  }

  void paintLinear(Painter& p, const Element& e) {
    const Rect r = e.rect;
    p.fill(r, e.node.background ? e.node.background : theme.scheme.primaryContainer);
    const auto bars = ui::linearBars(animationSeconds(e));
    const Argb bar = e.node.color ? e.node.color : theme.scheme.primary;
    auto drawBar = [&](double from, double to) {
      if (to > from) p.fill(Rect{r.x + f(from) * r.w, r.y, f(to - from) * r.w, r.h}, bar);
    };
    drawBar(bars.first.tail, bars.first.head);
    drawBar(bars.second.tail, bars.second.head);
  }

  void paint(Painter& p, Element& e, bool inSnackbar = false) {
    const Node& n = e.node;
    const Rect r = e.rect;
    switch (e.kind) {
      case NodeKind::AppFrame: case NodeKind::ColoredBox:
        p.fill(r, n.background);
        break;
      case NodeKind::Card:
        if (n.shadow) p.shadow(r, f(n.radius), kCardShadow);
        p.fill(r, n.background, f(n.radius));
        break;
      case NodeKind::ModalLayer:
        // MD3 scrim: the scheme's scrim colour at 32 %.
        p.fill(r, (theme.scheme.scrim & 0x00FFFFFFu) | 0x52000000u);
        break;
      case NodeKind::Icon:
        if (const auto* path = iconPath(n.icon)) {
          // Centred in whatever row it was given: a column row spans the card's width.
          p.icon(*path, r.x + snap((r.w - f(n.size)) / 2), r.y + snap((r.h - f(n.size)) / 2), f(n.size), n.color);
        }
        break;
      case NodeKind::Text:
        p.text(e.label.layoutFor(fonts, std::max(1.0f, r.w)), r.x, r.y, n.color ? n.color : theme.scheme.onSurface);
        break;
      case NodeKind::CircularProgress:
        paintCircular(p, e);
        break;
      case NodeKind::LinearProgress:
        paintLinear(p, e);
        break;
      case NodeKind::FilledButton: case NodeKind::OutlinedButton: case NodeKind::TextButton:
      case NodeKind::SmallFab:
        paintButton(p, e, inSnackbar);
        break;
      case NodeKind::AlertDialog: {
        const Argb shade = theme.scheme.shadow;
        p.shadow(r, 28, tinted(kAmbientShadow, shade));
        p.shadow(r, 28, tinted(kKeyShadow, shade));
        p.fill(r, theme.scheme.surfaceContainerHigh, 28);
        const float inner = std::max(1.0f, r.w - 2 * kDialogPadding);
        float y = r.y + kDialogPadding;
        p.text(e.label.layoutFor(fonts, inner), r.x + kDialogPadding, y, theme.scheme.onSurface);
        y += e.label.heightFor(fonts, inner) + 16;
        p.text(e.label2.layoutFor(fonts, inner), r.x + kDialogPadding, y, theme.scheme.onSurfaceVariant);
        break;
      }
      case NodeKind::FindBar:
        if (!isOpenField(e)) return;
        e.findBar->paint(p, fonts, theme, r, e.serial == focus && isFocusedWindow());
        break;
      case NodeKind::Snackbar: {
        const Rect box = e.rect;
        const Argb shade = theme.scheme.shadow;
        p.shadow(box, kSnackbarRadius, tinted(kAmbientShadow, shade));
        p.shadow(box, kSnackbarRadius, tinted(kKeyShadow, shade));
        p.fill(box, theme.scheme.inverseSurface, kSnackbarRadius);
        float actions = 0;
        for (auto& c : e.children) actions += c->rect.w;
        const float closeW = e.floating ? kFabSize + 4 : 0;
        const float textW = std::max(1.0f, box.w - (16 + 8 + 8 + (e.children.empty() ? 0 : 4) + actions + closeW + 8));
        const float th = e.label.heightFor(fonts, textW);
        p.text(e.label.layoutFor(fonts, textW), box.x + 16, box.y + std::round((box.h - th) / 2),
               theme.scheme.inverseOnSurface);
        for (auto& c : e.children) paint(p, *c, true);
        if (e.floating) paint(p, *e.floating, true);
        return;
      }
      default:
        break;
    }
    for (auto& c : e.children) paint(p, *c, inSnackbar);
    if (n.kind == NodeKind::Card && n.borderWidth > 0) p.border(r, n.borderColor, f(n.radius), f(n.borderWidth));
    if (e.floating) paint(p, *e.floating, inSnackbar);
  }

  // The shown tooltip's box, above its button (below it at the top edge).
  std::optional<Rect> tooltipRect() const {
    Element* owner = find(tooltipFor);
    if (!owner || owner->label.empty()) return std::nullopt;
    const float tw = owner->label.naturalWidth(fonts);
    const float th = owner->label.heightFor(fonts, tw + 1);
    const float w = tw + 16, h = th + 8;
    float x = std::clamp(owner->rect.x + (owner->rect.w - w) / 2, 4.0f, std::max(4.0f, width - w - 4));
    float y = owner->rect.y - h - 6;
    if (y < 4) y = owner->rect.bottom() + 6;
    return Rect{snap(x), snap(y), w, h};
  }

  void paintTooltip(Painter& p) {
    const auto box = tooltipRect();
    Element* owner = find(tooltipFor);
    if (!box || !owner) return;
    p.fill(*box, theme.scheme.inverseSurface, kTooltipRadius);
    p.text(owner->label.layoutFor(fonts, owner->label.naturalWidth(fonts) + 1), box->x + 8, box->y + 4,
           theme.scheme.inverseOnSurface);
  }

  D2D1_COLOR_F clearColour() const {
    const Argb c = theme.scheme.surface;
    return D2D1_COLOR_F{static_cast<float>((c >> 16) & 0xFF) / 255.0f, static_cast<float>((c >> 8) & 0xFF) / 255.0f,
                        static_cast<float>(c & 0xFF) / 255.0f, 1.0f};
  }

  void paintAll(ID2D1RenderTarget* rt) {
    Painter p(factory.Get(), rt);
    rt->Clear(clearColour());
    if (root) paint(p, *root);
    paintTooltip(p);
  }

  // An overlay's picture: its piece drawn as in the window, moved to the
  // overlay's origin (physical pixels in the window's client area).
  void paintPiece(ID2D1RenderTarget* rt, std::uint64_t serial, POINT origin) {
    Painter p(factory.Get(), rt);
    rt->Clear(clearColour());
    rt->SetTransform(D2D1_MATRIX_3X2_F{1, 0, 0, 1, f(-origin.x / scale), f(-origin.y / scale)});
    if (serial == 0) {
      paintTooltip(p);
    } else if (Element* e = find(serial)) {
      paint(p, *e);
    }
    rt->SetTransform(D2D1_MATRIX_3X2_F{1, 0, 0, 1, 0, 0});
  }

  bool isFocusedWindow() const { return !window || GetFocus() == window; }

  // --- the window ------------------------------------------------------------

  void readSize() {
    if (!window) return;
    RECT client{};
    GetClientRect(window, &client);
    width = f((client.right - client.left) / scale);
    height = f((client.bottom - client.top) / scale);
  }

  void invalidate() {
    if (!window) return;
    InvalidateRect(window, nullptr, FALSE);
    // Hover, focus, the tooltip and the animations all end here: the
    // overlays follow whatever changed.
    syncOverlays();
    for (auto& o : overlays) o.window->invalidate();
  }

  void updateAnimation() {
    bool wanted = false;
    if (root) {
      visit(*root, [&](Element& e) {
        if ((e.kind == NodeKind::CircularProgress || e.kind == NodeKind::LinearProgress) && !e.inert && e.rect.w > 0 &&
            e.rect.h > 0) {
          wanted = true;
        }
      });
    }
    if (!window || wanted == animating) return;
    animating = wanted;
    // Frames only while an indicator is shown: an idle window wakes nothing.
    if (wanted) {
      SetTimer(window, kAnimationTimer, kFrameMs, nullptr);
    } else {
      KillTimer(window, kAnimationTimer);
    }
  }

  void onPaint() {
    target.paint(factory.Get(), window, dpi, [this](ID2D1RenderTarget* rt) { paintAll(rt); });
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
    const float x = static_cast<float>(lparamX(lParam) / scale), y = static_cast<float>(lparamY(lParam) / scale);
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
        if (!isOwnWindow(under)) {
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
        Element* e = hitAt(static_cast<float>(at.x / scale), static_cast<float>(at.y / scale));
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
          if (isOwnWindow(under)) {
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
    if (!window || !to || isOwnWindow(to) || !IsChild(window, to)) return;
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
  if (!d.root) return out;
  visit(*d.root, [&](Element& e) {
    if (e.inert) return;
    AccessibleControl c;
    c.serial = e.serial;
    c.bounds = d.physical(e.rect);
    c.host = d.overlayFor(e.serial);
    if (isButton(e.kind)) {
      c.role = AccessibleRole::button;
      c.name = nameOf(&e);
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
  d.dpi = window ? std::max<UINT>(96, GetDpiForWindow(window)) : 96;
  d.scale = d.dpi / 96.0;
  d.readSize();
  d.accessibility = std::make_unique<Accessibility>(
      window, [&d]() { return d.describe(); }, [&d](std::uint64_t serial) { d.activate(serial); },
      [&d](std::uint64_t serial, const std::string& value) { d.setValue(serial, value); });
}

Win32Renderer::~Win32Renderer() {
  Impl& d = *impl_;
  // A page may outlive the window's drawing: it no longer tells us of its keyboard.
  if (d.root) {
    Impl::visit(*d.root, [](Element& e) {
      if (e.node.surface) e.node.surface->setFocusLeftHandler(nullptr);
    });
  }
  d.overlays.clear();
  if (d.window) {
    KillTimer(d.window, kAnimationTimer);
    KillTimer(d.window, kTooltipTimer);
  }
  d.accessibility.reset();
  d.root.reset();
}

void Win32Renderer::render(const ui::Node& tree) {
  Impl& d = *impl_;
  // The theme comes first: every element below reads its colours.
  if (tree.kind == NodeKind::Application) d.applyTheme(tree.theme);
  const auto layersBefore = d.layerSerials();
  d.pendingFocus = nullptr;
  if (d.root && Impl::compatible(*d.root, tree)) {
    d.update(*d.root, tree);
  } else {
    d.root = d.create(tree);
  }
  d.arrangeInput();
  const std::uint64_t focusBefore = d.focus;
  d.moveFocus(layersBefore);
  d.settleFindBar();
  d.pendingFocus = nullptr;
  d.applyFocusMove(focusBefore);
  if (!d.find(d.hover)) d.hover = 0;
  if (!d.find(d.pressed)) d.pressed = 0;
  if (!d.find(d.tooltipFor)) d.tooltipFor = 0;
  d.readSize();
  d.layout();
  d.updateAnimation();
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
      d.readSize();
      d.layout();
      d.updateAnimation();
      d.invalidate();
      return false;  // the owner may lay out its own children too
    case WM_DPICHANGED:
      setDpi(static_cast<UINT>((static_cast<std::uint64_t>(wParam) >> 16) & 0xFFFF));
      return false;  // the owner applies the suggested window rectangle
    case WM_MOVE:
      // DefWindowProc sends it for every WM_WINDOWPOSCHANGED that moved the
      // window, also when the system's own loop drags it.
      d.parentMoved();
      return false;
    case WM_TIMER:
      if (wParam == kAnimationTimer) {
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
      WindowTarget::print(d.factory.Get(), d.window, reinterpret_cast<HDC>(wParam), d.dpi,
                          [&d](ID2D1RenderTarget* rt) { d.paintAll(rt); });
      *result = 0;
      return true;
    case WM_PARENTNOTIFY:
      // A child window of someone else's appeared (the engine's page): the
      // overlays go back above it, now and once more after its maker has
      // finished placing it, which may raise it again.
      if (LOWORD(wParam) == WM_CREATE) {
        d.raiseOverlays();
        if (d.window) PostMessageW(d.window, raiseMessage(), 0, 0);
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
      if (message != 0 && message == raiseMessage()) {
        d.raiseOverlays();
        *result = 0;
        return true;
      }
      return false;
  }
}

void Win32Renderer::setDpi(UINT dpi) {
  Impl& d = *impl_;
  if (dpi == 0 || dpi == d.dpi) return;
  d.dpi = dpi;
  d.scale = dpi / 96.0;
  d.readSize();
  d.layout();
  d.invalidate();
}

UINT Win32Renderer::dpi() const noexcept { return impl_->dpi; }

std::size_t Win32Renderer::createdCount() const noexcept { return impl_->created; }

std::string Win32Renderer::focusedName() const { return nameOf(impl_->find(impl_->focus)); }
std::string Win32Renderer::hoveredName() const { return nameOf(impl_->find(impl_->hover)); }

ComPtr<IUnknown> Win32Renderer::accessibleRoot() {
  return impl_->accessibility ? impl_->accessibility->root() : nullptr;
}

// --- offscreen ---------------------------------------------------------------

OffscreenImage renderOffscreen(const ui::Node& tree, int width, int height, double scale) {
  OffscreenImage image;
  const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  {
    ComPtr<IWICImagingFactory> wic;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&wic)))) {
      if (SUCCEEDED(init)) CoUninitialize();
      return image;
    }
    const UINT pw = static_cast<UINT>(std::ceil(width * scale));
    const UINT ph = static_cast<UINT>(std::ceil(height * scale));
    ComPtr<IWICBitmap> bitmap;
    wic->CreateBitmap(pw, ph, GUID_WICPixelFormat32bppPBGRA, WICBitmapCacheOnLoad, &bitmap);
    Win32Renderer::Impl d(nullptr);
    d.frozenTime = 0.5;
    d.dpi = static_cast<UINT>(std::lround(96 * scale));
    d.scale = scale;
    d.width = static_cast<float>(width);
    d.height = static_cast<float>(height);
    if (tree.kind == NodeKind::Application) d.applyTheme(tree.theme);
    d.root = d.create(tree);
    d.arrangeInput();
    d.moveFocus({});
    d.settleFindBar();
    d.layout();
    image.focused = nameOf(d.find(d.focus));
    Win32Renderer::Impl::visit(*d.root, [&](Element& e) {
      image.placed.push_back({e.kind, nameOf(&e), e.rect.x, e.rect.y, e.rect.w, e.rect.h});
    });
    ComPtr<ID2D1RenderTarget> target;
    D2D1_RENDER_TARGET_PROPERTIES props{};
    props.type = D2D1_RENDER_TARGET_TYPE_SOFTWARE;
    props.pixelFormat = D2D1_PIXEL_FORMAT{DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED};
    props.dpiX = props.dpiY = static_cast<float>(96 * scale);
    if (bitmap && d.factory && SUCCEEDED(d.factory->CreateWicBitmapRenderTarget(bitmap.Get(), &props, &target))) {
      target->BeginDraw();
      d.paintAll(target.Get());
      if (SUCCEEDED(target->EndDraw())) {
        image.width = static_cast<int>(pw);
        image.height = static_cast<int>(ph);
        image.pixels.resize(static_cast<std::size_t>(pw) * ph);
        bitmap->CopyPixels(nullptr, pw * 4, static_cast<UINT>(image.pixels.size() * 4),
                           reinterpret_cast<BYTE*>(image.pixels.data()));
      }
    }
  }
  if (SUCCEEDED(init)) CoUninitialize();
  return image;
}

bool savePng(const OffscreenImage& image, const std::wstring& path) {
  if (image.pixels.empty()) return false;
  const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  bool ok = false;
  {
    ComPtr<IWICImagingFactory> wic;
    ComPtr<IWICStream> stream;
    ComPtr<IWICBitmapEncoder> encoder;
    ComPtr<IWICBitmapFrameEncode> frame;
    WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
    // Opaque pictures: premultiplied and straight alpha are the same there.
    ok = SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&wic))) &&
         SUCCEEDED(wic->CreateStream(&stream)) && SUCCEEDED(stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE)) &&
         SUCCEEDED(wic->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder)) &&
         SUCCEEDED(encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache)) &&
         SUCCEEDED(encoder->CreateNewFrame(&frame, nullptr)) && SUCCEEDED(frame->Initialize(nullptr)) &&
         SUCCEEDED(frame->SetSize(static_cast<UINT>(image.width), static_cast<UINT>(image.height))) &&
         SUCCEEDED(frame->SetPixelFormat(&format)) &&
         SUCCEEDED(frame->WritePixels(static_cast<UINT>(image.height), static_cast<UINT>(image.width) * 4,
                                      static_cast<UINT>(image.pixels.size() * 4),
                                      const_cast<BYTE*>(reinterpret_cast<const BYTE*>(image.pixels.data())))) &&
         SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit());
  }
  if (SUCCEEDED(init)) CoUninitialize();
  return ok;
}

}  // namespace vd::win32
