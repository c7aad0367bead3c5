// Draws the description tree into a window's client area with Direct2D and
// DirectWrite: Win32 has no widgets, so the renderer keeps its own tree of
// drawn elements, lays it out, paints it and routes pointer and keyboard
// input to it.
//
// Each render reconciles the new tree against the previous one by position
// and node kind, as the GTK renderer does: a matching node keeps its element
// (and with it hover, pressed and focus state); a web view surface keeps its
// placement for as long as its source is shown.
//
// The pieces, which this only wires: the reconciler (reconciler.h), layout
// (layout.h), a painter per family of node kinds (components/painters.h)
// walked by the scene painter (scene_painter.h) on the animation clock
// (animation_clock.h), the page's placement (page_placement.h), what floats
// over the page (overlay_sync.h), modal focus on the shared layer rules
// (modal_focus.h), pointer and key input (pointer_input.h, key_input.h) and
// what screen readers are told (accessible_view.h).
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <d2d1.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "com/ptr.h"
#include "ui/node.h"
#include "ui/screen.h"

namespace vd::win32 {

class Win32Renderer final : public ui::Renderer {
 public:
  // Draws into `window`'s client area; the window stays the caller's. The
  // renderer reads the window's DPI at once (GetDpiForWindow).
  explicit Win32Renderer(HWND window);
  // Without a window (the offscreen pictures of tests, win32/testing/): the
  // tree is laid out `width` x `height` logical pixels at `scale`, with its
  // animations held at `seconds`. Nothing there takes the keyboard or
  // answers screen readers.
  struct Still {
    float width = 0, height = 0;
    double scale = 1;
    double seconds = 0;
  };
  explicit Win32Renderer(const Still& still);
  ~Win32Renderer() override;
  Win32Renderer(const Win32Renderer&) = delete;
  Win32Renderer& operator=(const Win32Renderer&) = delete;

  void render(const ui::Node& tree) override;
  // A key pressed in the page, whose engine keeps the keyboard to itself:
  // `key.code` is its virtual-key code. The same shortcuts as WM_KEYDOWN.
  bool offerKey(const ui::NativeKey& key) override;

  // The window procedure hands every message here first. True when handled;
  // *result then holds the answer. Handles WM_PAINT, WM_PRINTCLIENT,
  // WM_ERASEBKGND, mouse, keyboard (WM_KEYDOWN, WM_SYSKEYDOWN,
  // WM_CHAR), WM_TIMER (animation, tooltip),
  // WM_GETOBJECT (UI Automation), its own message that raises the
  // overlays, and WM_ACTIVATE when the page gets its keyboard back (the
  // page is one stop of the Tab order; see ui/focus_order.h). It reads
  // WM_SIZE, WM_MOVE (the page is told), WM_SETFOCUS and WM_KILLFOCUS
  // (the keyboard went into the page), WM_PARENTNOTIFY (a page's window
  // appeared: the overlays go above it) and WM_DPICHANGED but returns false
  // for them: for WM_DPICHANGED the tree is re-laid out at
  // the new DPI, and applying the suggested window rectangle (SetWindowPos)
  // stays with the window procedure.
  //
  // What floats over a shown page is also drawn in child windows of
  // `window` above the page (see overlay.h); their pointer input comes here
  // through the renderer, not through the window procedure.
  bool handleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

  // The DPI the tree is laid out at (96 = 100 %). WM_DPICHANGED calls this.
  void setDpi(UINT dpi);
  UINT dpi() const noexcept;

  // Test aids.
  // How many elements for nodes were created so far: reuse shows as no change.
  std::size_t createdCount() const noexcept;
  // The name of the control with the keyboard focus, and of the one under
  // the pointer ("" if none).
  std::string focusedName() const;
  std::string hoveredName() const;
  // The UI Automation fragment root that WM_GETOBJECT hands out
  // (IRawElementProviderFragmentRoot and friends).
  ComPtr<IUnknown> accessibleRoot();
  // Draws the whole tree as WM_PAINT does, on a target made with factory().
  void paint(ID2D1RenderTarget* target);
  ID2D1Factory* factory() const noexcept;
  // Each element's kind, name (as focusedName() gives it) and box in
  // logical pixels, depth first.
  using PlacedVisitor =
      std::function<void(ui::NodeKind kind, const std::string& name, float x, float y, float w, float h)>;
  void forEachPlaced(const PlacedVisitor& visit) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vd::win32
