// What floats over the shown page, kept in child windows above it (one
// OverlayWindow a piece, see overlay.h): each element drawn after the page
// and over it (the loading bar, the Back button, a snackbar, the find bar)
// and the tooltip, placed from the layout, shaped to the piece's corners
// and focus ring, and raised again above the page whenever the engine's
// window comes up. While the page is hidden nothing floats.
#pragma once

#include <windows.h>
#include <d2d1.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "win32/element.h"
#include "win32/overlay.h"
#include "win32/reconciler.h"
#include "win32/scene_painter.h"
#include "win32/viewport.h"

namespace vd::win32 {

class OverlaySync {
 public:
  // How an overlay draws the piece `serial` (0: the tooltip) and where its
  // pointer input goes (see OverlayWindow::Owner).
  struct Hooks {
    ID2D1Factory* factory = nullptr;
    std::function<void(ID2D1RenderTarget*, std::uint64_t serial, POINT origin)> paint;
    std::function<void(HWND from, UINT message, WPARAM, LPARAM)> pointer;
  };

  // Overlays are children of `window` (none without a window).
  OverlaySync(HWND window, const Reconciler& tree, const Viewport& view, Hooks hooks);
  OverlaySync(const OverlaySync&) = delete;
  OverlaySync& operator=(const OverlaySync&) = delete;

  // Makes, moves, reshapes and drops the overlays so that they match what
  // floats over the page in `scene`, and keeps them above the page. True
  // when an overlay came or went (screen readers see its window).
  bool sync(const Scene& scene);
  // Back above the page, in their order, if they are not.
  void raise();
  void invalidate();
  void clear() { overlays_.clear(); }

  // The overlay window that shows `serial`, or null.
  HWND windowOf(std::uint64_t serial) const;
  // The renderer's window or one of its overlays.
  bool isOwnWindow(HWND w) const;

  // Posted to the window to raise the overlays once more later.
  static UINT raiseMessage();

 private:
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
  struct Floating {
    std::uint64_t serial = 0;
    std::unique_ptr<OverlayWindow> window;
  };

  std::vector<Piece> floatingPieces(const Scene& scene) const;
  void collectAbove(const Element& e, const Element& page, const Scene& scene, bool& passed,
                    std::vector<Piece>& out) const;
  Piece pieceOf(const Element& e, const Scene& scene) const;
  HRGN roundRegion(Rect r, float radius, POINT origin) const;
  std::unique_ptr<OverlayWindow> makeOverlay(std::uint64_t serial);

  HWND window_;
  const Reconciler& tree_;
  const Viewport& view_;
  Hooks hooks_;
  // From the bottom of the Z order up.
  std::vector<Floating> overlays_;
  bool syncing_ = false;
};

}  // namespace vd::win32
