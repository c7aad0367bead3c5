// A one-line text field for a renderer that has no widgets: the text, the
// caret and the selection, the keys that edit them, and its drawing with
// DirectWrite. The text is UTF-16 as Windows hands it over; a character
// outside the Basic Multilingual Plane is a surrogate pair, which the caret,
// Backspace and Delete treat as the one character it is.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

#include "win32/painter.h"
#include "win32/text.h"

namespace vd::win32 {

class TextField {
 public:
  struct Look {
    Argb text = 0;
    Argb placeholder = 0;
    Argb caret = 0;
    Argb selection = 0;
  };

  const std::wstring& text() const noexcept { return text_; }
  std::string utf8() const { return narrow(text_); }
  // Replaces the text; the caret goes to its end.
  void setText(const std::wstring& text);
  void selectAll();
  std::size_t caret() const noexcept { return caret_; }
  // The selected range [first, last); empty when first == last.
  std::size_t selectionStart() const noexcept { return std::min(anchor_, caret_); }
  std::size_t selectionEnd() const noexcept { return std::max(anchor_, caret_); }

  // One UTF-16 unit of WM_CHAR. A pair's high half waits for its low half,
  // so that the text never holds half a character. Control characters are
  // not text (their keys act through key()). True when the text changed.
  bool type(wchar_t unit);
  // Text pasted into the one line: line breaks and tabs become spaces.
  // True when the text changed.
  bool paste(const std::wstring& text);

  enum class KeyResult { ignored, moved, edited };
  // Backspace, Delete, Left, Right, Home, End (Shift extends the selection)
  // and Ctrl+A.
  KeyResult key(WPARAM virtualKey, bool ctrl, bool shift);

  // Drawing into `box`, with `placeholder` while empty; the caret only
  // while `focused`. The text scrolls to keep the caret in view.
  void paint(Painter& p, const Fonts& fonts, Rect box, const std::string& placeholder, const Look& look,
             bool focused);
  // A click `fromStart` logical pixels right of the box's start puts the
  // caret at the nearest character's edge.
  void clickAt(const Fonts& fonts, float fromStart);

  static constexpr TextStyle kStyle{16, 400, 0, false};

 private:
  std::size_t previousStop(std::size_t at) const;
  std::size_t nextStop(std::size_t at) const;
  void replaceSelection(const std::wstring& with);
  // How wide the first `units` of the text are, trailing spaces included:
  // where the caret stands after them. Measured on a layout of its own,
  // since wine's DirectWrite answers no hit test.
  float widthOf(const Fonts& fonts, std::size_t units);

  std::wstring text_;
  std::size_t caret_ = 0;
  std::size_t anchor_ = 0;  // the selection's other end
  wchar_t pendingHigh_ = 0;
  TextBlock layout_;
  ComPtr<IDWriteTextFormat> format_;
  float scroll_ = 0;  // how far the text is moved left to show the caret
};

}  // namespace vd::win32
