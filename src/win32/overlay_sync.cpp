#include "win32/overlay_sync.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "ui/metrics.h"
#include "win32/components/painters.h"

namespace vd::win32 {

using ui::NodeKind;
namespace m = ui::metrics;

namespace {

// Kinds that draw something of their own; containers are looked into.
bool drawsItself(const Element& e) {
  switch (e.kind) {
    case NodeKind::LinearProgress: case NodeKind::CircularProgress: case NodeKind::Snackbar: case NodeKind::Card:
    case NodeKind::AlertDialog: case NodeKind::Text: case NodeKind::Icon:
      return true;
    case NodeKind::ColoredBox:
      return (e.node.background >> 24) != 0;
    case NodeKind::FindBar:
      return e.isOpenField();
    default:
      return isButton(e.kind);
  }
}

bool overlaps(const Rect& a, const Rect& b) {
  return a.x < b.right() && b.x < a.right() && a.y < b.bottom() && b.y < a.bottom();
}

Rect grown(Rect r, float by) { return Rect{r.x - by, r.y - by, r.w + 2 * by, r.h + 2 * by}; }

}  // namespace

OverlaySync::OverlaySync(HWND window, const Reconciler& tree, const Viewport& view, Hooks hooks)
    : window_(window), tree_(tree), view_(view), hooks_(std::move(hooks)) {}

UINT OverlaySync::raiseMessage() {
  static const UINT message = RegisterWindowMessageW(L"dev.velorin.Duvoru.RaiseOverlays");
  return message;
}

OverlaySync::Piece OverlaySync::pieceOf(const Element& e, const Scene& scene) const {
  Piece piece{e.serial, e.rect, 0, false, 0};
  if (isButton(e.kind)) {
    piece.radius = components::buttonLook(e, tree_.theme(), false).radius;
    piece.ring = scene.states.ringOn(e);
    // The ring coming and going then only reshapes the window.
    piece.margin = px(m::kFocusRingOffset + m::kFocusRingWidth);
  } else if (e.kind == NodeKind::Snackbar) {
    piece.radius = px(m::kSnackbarRadius);
  } else if (e.kind == NodeKind::FindBar) {
    piece.radius = e.rect.h / 2;
  } else if (e.kind == NodeKind::Card) {
    piece.radius = px(e.node.radius);
  }
  return piece;
}

// Depth first in painting order: every element that draws itself, drawn
// after the page and over it.
void OverlaySync::collectAbove(const Element& e, const Element& page, const Scene& scene, bool& passed,
                               std::vector<Piece>& out) const {
  if (&e == &page) {
    passed = true;
    return;
  }
  if (passed && drawsItself(e)) {
    if (e.rect.w > 0 && e.rect.h > 0 && overlaps(e.rect, page.rect)) out.push_back(pieceOf(e, scene));
    return;
  }
  for (const auto& c : e.children) collectAbove(*c, page, scene, passed, out);
  if (e.floating) collectAbove(*e.floating, page, scene, passed, out);
}

// Nothing floats while the page is hidden: the renderer's own drawing is all
// there is to see then (the card, the prompt over its scrim).
std::vector<OverlaySync::Piece> OverlaySync::floatingPieces(const Scene& scene) const {
  std::vector<Piece> out;
  Element* root = tree_.root();
  if (!root) return out;
  const Element* page = nullptr;
  visit(*root, [&](Element& e) {
    if (!page && e.kind == NodeKind::WebViewSurface && e.shown) page = &e;
  });
  if (!page) return out;
  bool passed = false;
  collectAbove(*root, *page, scene, passed, out);
  if (scene.tooltip && overlaps(*scene.tooltip, page->rect)) {
    out.push_back(Piece{0, *scene.tooltip, px(m::kTooltipRadius), false, 0});
  }
  return out;
}

// A rounded box, physical pixels, relative to `origin`.
HRGN OverlaySync::roundRegion(Rect r, float radius, POINT origin) const {
  RECT box = view_.physical(r);
  OffsetRect(&box, -origin.x, -origin.y);
  const int d = static_cast<int>(std::lround(2.0 * static_cast<double>(radius) * view_.scale));
  // The lower and right edges of a round region lie one pixel inside.
  return d > 0 ? CreateRoundRectRgn(box.left, box.top, box.right + 1, box.bottom + 1, d, d)
               : CreateRectRgn(box.left, box.top, box.right, box.bottom);
}

bool OverlaySync::sync(const Scene& scene) {
  if (!window_ || syncing_) return false;
  syncing_ = true;
  const auto pieces = floatingPieces(scene);
  auto before = std::move(overlays_);
  overlays_.clear();
  bool changed = before.size() != pieces.size();
  const float ring = px(m::kFocusRingOffset + m::kFocusRingWidth), gap = px(m::kFocusRingOffset);
  for (const Piece& piece : pieces) {
    auto it = std::find_if(before.begin(), before.end(),
                           [&](const Floating& o) { return o.serial == piece.serial && o.window; });
    Floating o;
    if (it != before.end()) {
      o = std::move(*it);
    } else {
      o.serial = piece.serial;
      o.window = makeOverlay(piece.serial);
      changed = true;
    }
    const RECT bounds = view_.physical(grown(piece.rect, piece.margin));
    const POINT origin{bounds.left, bounds.top};
    HRGN shape = roundRegion(piece.rect, piece.radius, origin);
    if (piece.ring) {
      // The ring alone, with the page showing in the gap, as around a
      // button drawn in the window.
      HRGN outer = roundRegion(grown(piece.rect, ring), piece.radius + ring, origin);
      HRGN inner = roundRegion(grown(piece.rect, gap), piece.radius + gap, origin);
      CombineRgn(outer, outer, inner, RGN_DIFF);
      CombineRgn(shape, shape, outer, RGN_OR);
      DeleteObject(outer);
      DeleteObject(inner);
    }
    o.window->place(bounds, shape);
    overlays_.push_back(std::move(o));
  }
  before.clear();  // what no longer floats goes
  raise();
  syncing_ = false;
  return changed;
}

std::unique_ptr<OverlayWindow> OverlaySync::makeOverlay(std::uint64_t serial) {
  OverlayWindow::Owner owner;
  owner.factory = hooks_.factory;
  owner.paint = [this, serial](ID2D1RenderTarget* rt, POINT origin) { hooks_.paint(rt, serial, origin); };
  owner.pointer = hooks_.pointer;
  owner.dpi = [this] { return view_.dpi; };
  return std::make_unique<OverlayWindow>(window_, std::move(owner));
}

// The engine may make or raise its page's window after the overlays were
// placed: they go back on top, in their order, whenever they are not.
void OverlaySync::raise() {
  if (!window_ || overlays_.empty()) return;
  bool inOrder = true;
  HWND w = GetWindow(window_, GW_CHILD);  // the topmost child
  for (auto it = overlays_.rbegin(); it != overlays_.rend() && inOrder; ++it) {
    inOrder = w == it->window->hwnd();
    w = GetWindow(w, GW_HWNDNEXT);
  }
  if (inOrder) return;
  for (auto& o : overlays_) {
    SetWindowPos(o.window->hwnd(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
}

void OverlaySync::invalidate() {
  for (auto& o : overlays_) o.window->invalidate();
}

HWND OverlaySync::windowOf(std::uint64_t serial) const {
  for (const auto& o : overlays_) {
    if (o.serial == serial) return o.window->hwnd();
  }
  return nullptr;
}

bool OverlaySync::isOwnWindow(HWND w) const {
  if (!w) return false;
  if (w == window_) return true;
  return std::any_of(overlays_.begin(), overlays_.end(), [&](const Floating& o) { return o.window->hwnd() == w; });
}

}  // namespace vd::win32
