#include "win32/renderer.h"

#include <d2d1.h>

#include <algorithm>
#include <cmath>

#include "com/ptr.h"
#include "win32/accessibility.h"
#include "win32/accessible_view.h"
#include "win32/animation_clock.h"
#include "win32/components/painters.h"
#include "win32/element.h"
#include "win32/key_input.h"
#include "win32/layout.h"
#include "win32/modal_focus.h"
#include "win32/overlay_sync.h"
#include "win32/page_placement.h"
#include "win32/pointer_input.h"
#include "win32/reconciler.h"
#include "win32/scene_painter.h"
#include "win32/text.h"
#include "win32/viewport.h"
#include "win32/window_target.h"

namespace vd::win32 {

using ui::NodeKind;

namespace {

ComPtr<ID2D1Factory> makeFactory() {
  ComPtr<ID2D1Factory> made;
  D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, __uuidof(ID2D1Factory), nullptr,
                    reinterpret_cast<void**>(made.GetAddressOf()));
  return made;
}

}  // namespace

// The rooms, declared in the order they need each other, so that they go in
// the reverse: input and screen readers before the tree they read.
struct Win32Renderer::Impl {
  explicit Impl(HWND w) : window(w) {}

  HWND window = nullptr;
  Fonts fonts;
  ComPtr<ID2D1Factory> factory = makeFactory();
  WindowTarget target;
  Viewport view;

  Reconciler tree{window, Reconciler::Hooks{
                              [this](NodeKind parentKind, std::size_t index, Element& e) {
                                focus.made(parentKind, index, e);
                              },
                              [this](Element& bar, FindBar::Change change) { focus.findBarChanged(bar, change); }}};
  Layout places{fonts};
  AnimationClock clock{window};
  ScenePainter painter{factory.Get(), fonts, clock, tree};
  OverlaySync overlays{window, tree, view,
                       OverlaySync::Hooks{factory.Get(),
                                          [this](ID2D1RenderTarget* rt, std::uint64_t serial, POINT origin) {
                                            painter.paintPiece(rt, scene(), serial, origin);
                                          },
                                          [this](HWND from, UINT message, WPARAM wParam, LPARAM lParam) {
                                            pointer.message(from, message, wParam, lParam);
                                          }}};
  ModalFocus focus{window, tree,
                   ModalFocus::Hooks{[this] { invalidate(); },
                                     [this](std::uint64_t serial) {
                                       if (accessibility) accessibility->focusChanged(serial);
                                     }}};
  PointerInput pointer{window, tree, focus, overlays, view, fonts, [this] { invalidate(); }};
  KeyInput keys{window, tree, focus, [this] { invalidate(); }};
  AccessibleView screenReaders{tree, focus, overlays, view};
  std::unique_ptr<Accessibility> accessibility;

  // What the painters and the overlays read of the moment.
  Scene scene() const {
    Scene now;
    now.states = ControlStates{focus.focused(), focus.ringsShown(), focus.windowHasKeyboard(), pointer.hovered(),
                               pointer.pressed()};
    now.tooltipOwner = pointer.tooltipOwner();
    if (now.tooltipOwner) now.tooltip = components::tooltipBox(*now.tooltipOwner, fonts, view.width);
    now.scale = view.scale;
    return now;
  }

  // Every element in its place, the pages in theirs and what floats over
  // them in its windows.
  void layout() {
    Element* root = tree.root();
    if (!root) return;
    places.arrange(*root, Rect{0, 0, view.width, view.height});
    placePages(*root, focus.topDialog() != nullptr, view);
    syncOverlays();
  }

  void syncOverlays() {
    if (overlays.sync(scene()) && accessibility) accessibility->treeChanged();
  }

  void paintAll(ID2D1RenderTarget* rt) const { painter.paintAll(rt, scene()); }

  // Hover, focus, the tooltip and the animations all end here: the overlays
  // follow whatever changed.
  void invalidate() {
    if (!window) return;
    InvalidateRect(window, nullptr, FALSE);
    syncOverlays();
    overlays.invalidate();
  }
};

Win32Renderer::Win32Renderer(HWND window) : impl_(std::make_unique<Impl>(window)) {
  Impl& d = *impl_;
  d.view.setDpi(window ? std::max<UINT>(96, GetDpiForWindow(window)) : 96);
  d.view.readSize(d.window);
  d.accessibility = std::make_unique<Accessibility>(
      window, [&d]() { return d.screenReaders.describe(); },
      [&d](std::uint64_t serial) { d.screenReaders.activate(serial); },
      [&d](std::uint64_t serial, const std::string& value) { d.screenReaders.setValue(serial, value); });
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
  d.focus.forgetPages();
  d.overlays.clear();
  d.accessibility.reset();
  d.tree.clear();
}

void Win32Renderer::render(const ui::Node& tree) {
  Impl& d = *impl_;
  // The theme comes first: every element below reads its colours.
  if (tree.kind == NodeKind::Application) d.tree.applyTheme(tree.theme);
  d.focus.beforeRender();
  d.tree.render(tree);
  const std::uint64_t focusBefore = d.focus.focused();
  d.focus.afterRender();
  // Without a window there is no keyboard to hand over.
  if (d.window) d.focus.handOver(focusBefore);
  d.pointer.afterRender();
  d.view.readSize(d.window);
  d.layout();
  d.clock.update(d.tree.root());
  if (d.accessibility) {
    d.accessibility->treeChanged();
    if (d.focus.focused() != focusBefore) d.accessibility->focusChanged(d.focus.accessibleFocus());
  }
  d.invalidate();
}

bool Win32Renderer::offerKey(const ui::NativeKey& key) {
  return impl_->keys.shortcut(static_cast<WPARAM>(key.code), key.modifiers);
}

bool Win32Renderer::handleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  Impl& d = *impl_;
  switch (message) {
    case WM_PAINT:
      d.target.paint(d.factory.Get(), d.window, d.view.dpi, [&d](ID2D1RenderTarget* rt) { d.paintAll(rt); });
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
      } else if (!d.pointer.onTimer(wParam)) {
        return false;
      }
      *result = 0;
      return true;
    case WM_MOUSEMOVE: case WM_MOUSELEAVE: case WM_LBUTTONDOWN: case WM_LBUTTONUP:
      d.pointer.message(d.window, message, wParam, lParam);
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
      if (d.keys.onChar(wParam)) {
        *result = 0;
        return true;
      }
      return false;
    case WM_KEYDOWN:
      if (d.keys.onKey(wParam, false)) {
        *result = 0;
        return true;
      }
      return false;
    case WM_SYSKEYDOWN:
      // Alt with a key: bit 29 of lParam.
      if ((static_cast<std::uint64_t>(lParam) & (1u << 29)) != 0 && d.keys.onKey(wParam, true)) {
        *result = 0;
        return true;
      }
      return false;
    case WM_SETFOCUS: case WM_KILLFOCUS:
      if (message == WM_KILLFOCUS) {
        const auto to = reinterpret_cast<HWND>(wParam);
        d.focus.onKillFocus(to, d.overlays.isOwnWindow(to));
      }
      d.invalidate();
      return false;
    case WM_ACTIVATE:
      // Handled: DefWindowProc would give the keyboard to the window.
      if (d.focus.onActivate(wParam)) {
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
  const Element* e = impl_->tree.find(impl_->focus.focused());
  return e ? e->name() : std::string();
}
std::string Win32Renderer::hoveredName() const {
  const Element* e = impl_->tree.find(impl_->pointer.hovered());
  return e ? e->name() : std::string();
}

ComPtr<IUnknown> Win32Renderer::accessibleRoot() {
  return impl_->accessibility ? impl_->accessibility->root() : nullptr;
}

void Win32Renderer::paint(ID2D1RenderTarget* target) { impl_->paintAll(target); }

ID2D1Factory* Win32Renderer::factory() const noexcept { return impl_->factory.Get(); }

void Win32Renderer::forEachPlaced(const PlacedVisitor& place) const {
  if (!impl_->tree.root()) return;
  visit(*impl_->tree.root(), [&](Element& e) { place(e.kind, e.name(), e.rect.x, e.rect.y, e.rect.w, e.rect.h); });
}

}  // namespace vd::win32
