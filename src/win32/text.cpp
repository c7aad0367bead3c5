#include "win32/text.h"

#include <windows.h>

#include <cmath>

namespace vd::win32 {

std::wstring widen(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string narrow(const std::wstring& utf16) {
  if (utf16.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0, nullptr,
                                    nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n, nullptr, nullptr);
  return out;
}

bool TextBlock::set(const std::string& utf8, TextStyle style) {
  std::wstring text = widen(utf8);
  if (text == text_ && style == style_) return false;
  text_ = std::move(text);
  style_ = style;
  layout_.Reset();
  layoutWidth_ = -1;
  natural_ = -1;
  return true;
}

IDWriteTextLayout* TextBlock::make(const Fonts& fonts, float width) {
  if (text_.empty() || !fonts.factory()) return nullptr;
  ComPtr<IDWriteTextFormat> format;
  if (FAILED(fonts.factory()->CreateTextFormat(fonts.family().c_str(), nullptr,
                                               static_cast<DWRITE_FONT_WEIGHT>(style_.weight),
                                               DWRITE_FONT_STYLE_NORMAL, DWRITE_FONT_STRETCH_NORMAL, style_.size,
                                               L"en-us", &format))) {
    return nullptr;
  }
  format->SetWordWrapping(style_.wrap ? DWRITE_WORD_WRAPPING_WRAP : DWRITE_WORD_WRAPPING_NO_WRAP);
  if (style_.lineHeight > 0) {
    const float spacing = style_.size * style_.lineHeight;
    format->SetLineSpacing(DWRITE_LINE_SPACING_METHOD_UNIFORM, spacing, spacing * 0.8f);
  }
  ComPtr<IDWriteTextLayout> layout;
  if (FAILED(fonts.factory()->CreateTextLayout(text_.data(), static_cast<UINT32>(text_.size()), format.Get(),
                                               width, 100000.0f, &layout))) {
    return nullptr;
  }
  layout_ = layout;
  layoutWidth_ = width;
  return layout_.Get();
}

float TextBlock::naturalWidth(const Fonts& fonts) {
  if (natural_ >= 0) return natural_;
  natural_ = 0;
  ComPtr<IDWriteTextLayout> keep = layout_;
  const float keptWidth = layoutWidth_;
  if (IDWriteTextLayout* layout = make(fonts, 100000.0f)) {
    DWRITE_TEXT_METRICS m{};
    if (SUCCEEDED(layout->GetMetrics(&m))) natural_ = std::ceil(m.width);
  }
  if (keep) {
    layout_ = keep;
    layoutWidth_ = keptWidth;
  }
  return natural_;
}

IDWriteTextLayout* TextBlock::layoutFor(const Fonts& fonts, float width) {
  if (layout_ && layoutWidth_ == width) return layout_.Get();
  return make(fonts, width);
}

float TextBlock::heightFor(const Fonts& fonts, float width) {
  IDWriteTextLayout* layout = layoutFor(fonts, std::max(1.0f, width));
  if (!layout) return 0;
  DWRITE_TEXT_METRICS m{};
  if (FAILED(layout->GetMetrics(&m))) return 0;
  return std::ceil(m.height);
}

}  // namespace vd::win32
