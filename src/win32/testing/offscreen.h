// Pictures of the Win32 renderer without a window, for tests: the tree drawn
// offscreen into a WIC bitmap and read back as pixels, and a PNG of it. Only
// test programs link this (velorin_win32_testing); the client does not.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/node.h"

namespace vd::win32 {

// The tree drawn `width` x `height` logical pixels at `scale` (1.0 = 96 DPI):
// row-major premultiplied BGRA pixels (0xAARRGGBB as read by a uint32_t),
// ceil(width*scale) wide. The animations are drawn at 0.5 s, as the GTK
// host's pictures are.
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

// Writes the image as a PNG (through WIC). False if it could not.
bool savePng(const OffscreenImage& image, const std::wstring& path);

}  // namespace vd::win32
