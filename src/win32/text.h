// A run of text laid out with DirectWrite: measured for the layout, drawn by
// the painter. The layout is kept until the text, its style or the width it
// was laid out for changes.
#pragma once

#include <dwrite.h>

#include <string>

#include "com/ptr.h"
#include "win32/fonts.h"

namespace vd::win32 {

struct TextStyle {
  float size = 14;
  int weight = 400;
  float lineHeight = 0;  // factor of the size; 0: the font's own
  bool wrap = false;
  friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

class TextBlock {
 public:
  // False when nothing changed (the layout stays).
  bool set(const std::string& utf8, TextStyle style);
  bool empty() const noexcept { return text_.empty(); }
  const std::wstring& text() const noexcept { return text_; }
  const TextStyle& style() const noexcept { return style_; }

  // The width the text takes on one line, in logical pixels, rounded up.
  float naturalWidth(const Fonts& fonts);
  // The height at `width` (wrapped when the style wraps).
  float heightFor(const Fonts& fonts, float width);
  // The layout at `width`, made if needed; null for empty text.
  IDWriteTextLayout* layoutFor(const Fonts& fonts, float width);

 private:
  IDWriteTextLayout* make(const Fonts& fonts, float width);

  std::wstring text_;
  TextStyle style_;
  ComPtr<IDWriteTextLayout> layout_;
  float layoutWidth_ = -1;
  float natural_ = -1;
};

std::wstring widen(const std::string& utf8);
std::string narrow(const std::wstring& utf16);

}  // namespace vd::win32
