// Draws the description tree into a window's client area with Direct2D and
// DirectWrite: Win32 has no widgets, so the renderer keeps its own tree of
// drawn elements, lays it out, paints it and routes pointer and keyboard
// input to it.
//
// Each render reconciles the new tree against the previous one by position
// and node kind, as the GTK renderer does: a matching node keeps its element
// (and with it hover, pressed and focus state); a web view surface keeps its
// placement for as long as its source is shown.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "com/ptr.h"
#include "ui/node.h"
#include "ui/screen.h"

namespace vd::win32 {

// The tree drawn offscreen into a WIC bitmap, `width` x `height` logical
// pixels at `scale` (1.0 = 96 DPI), without a window: row-major premultiplied
// BGRA pixels (0xAARRGGBB as read by a uint32_t), ceil(width*scale) wide.
// The animations are drawn at 0.5 s, as the GTK host's pictures are.
struct OffscreenImage {
  // Where each element went, depth first, in logical pixels; `name` is a
  // button's label (or tooltip) or a text's content.
  struct Placed {
    ui::NodeKind kind;
    std::string name;
    float x, y, w, h;
  };
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
  std::vector<Placed> placed;
  std::string focused;  // the name of the control with the keyboard focus
  std::uint32_t at(int x, int y) const {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
  }
};
OffscreenImage renderOffscreen(const ui::Node& tree, int width, int height, double scale);

class Win32Renderer final : public ui::Renderer {
 public:
  // Draws into `window`'s client area; the window stays the caller's. The
  // renderer reads the window's DPI at once (GetDpiForWindow).
  explicit Win32Renderer(HWND window);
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

 private:
  friend OffscreenImage renderOffscreen(const ui::Node&, int, int, double);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Writes the image as a PNG (through WIC). False if it could not.
bool savePng(const OffscreenImage& image, const std::wstring& path);

}  // namespace vd::win32
