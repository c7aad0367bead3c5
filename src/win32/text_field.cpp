#include "win32/text_field.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vd::win32 {

namespace {

bool isHigh(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLow(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

void TextField::setText(const std::wstring& text) {
  text_ = text;
  caret_ = anchor_ = text_.size();
  pendingHigh_ = 0;
}

void TextField::selectAll() {
  anchor_ = 0;
  caret_ = text_.size();
}

std::size_t TextField::previousStop(std::size_t at) const {
  if (at == 0) return 0;
  --at;
  if (at > 0 && isLow(text_[at]) && isHigh(text_[at - 1])) --at;
  return at;
}

std::size_t TextField::nextStop(std::size_t at) const {
  if (at >= text_.size()) return text_.size();
  ++at;
  if (at < text_.size() && isLow(text_[at]) && isHigh(text_[at - 1])) ++at;
  return at;
}

void TextField::replaceSelection(const std::wstring& with) {
  const std::size_t first = selectionStart();
  text_.replace(first, selectionEnd() - first, with);
  caret_ = anchor_ = first + with.size();
}

bool TextField::type(wchar_t unit) {
  if (isHigh(unit)) {
    pendingHigh_ = unit;
    return false;
  }
  const wchar_t high = std::exchange(pendingHigh_, 0);
  if (isLow(unit)) {
    // A low half without its high half is no character.
    if (!high) return false;
    replaceSelection(std::wstring{high, unit});
    return true;
  }
  if (unit < 0x20 || unit == 0x7F) return false;
  replaceSelection(std::wstring(1, unit));
  return true;
}

bool TextField::paste(const std::wstring& text) {
  std::wstring line;
  line.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const wchar_t c = text[i];
    if (c == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') continue;  // one break, one space
    if (c == 0) break;  // the clipboard's text ends there
    line.push_back(c < 0x20 || c == 0x7F ? L' ' : c);
  }
  if (line.empty() && selectionStart() == selectionEnd()) return false;
  replaceSelection(line);
  return true;
}

TextField::KeyResult TextField::key(WPARAM virtualKey, bool ctrl, bool shift) {
  pendingHigh_ = 0;
  auto move = [&](std::size_t to) {
    caret_ = to;
    if (!shift) anchor_ = to;
    return KeyResult::moved;
  };
  const bool selected = selectionStart() != selectionEnd();
  switch (virtualKey) {
    case VK_BACK:
      if (!selected) {
        if (caret_ == 0) return KeyResult::ignored;
        anchor_ = previousStop(caret_);
      }
      replaceSelection({});
      return KeyResult::edited;
    case VK_DELETE:
      if (!selected) {
        if (caret_ == text_.size()) return KeyResult::ignored;
        anchor_ = nextStop(caret_);
      }
      replaceSelection({});
      return KeyResult::edited;
    case VK_LEFT:
      // Without Shift, a selection collapses to its start, as in every field.
      if (selected && !shift) return move(selectionStart());
      return move(previousStop(caret_));
    case VK_RIGHT:
      if (selected && !shift) return move(selectionEnd());
      return move(nextStop(caret_));
    case VK_HOME:
      return move(0);
    case VK_END:
      return move(text_.size());
    case 'A':
      if (!ctrl) return KeyResult::ignored;
      selectAll();
      return KeyResult::moved;
    default:
      return KeyResult::ignored;
  }
}

float TextField::widthOf(const Fonts& fonts, std::size_t units) {
  units = std::min(units, text_.size());
  if (units == 0 || !fonts.factory()) return 0;
  if (!format_ && SUCCEEDED(fonts.factory()->CreateTextFormat(
                      fonts.family().c_str(), nullptr, static_cast<DWRITE_FONT_WEIGHT>(kStyle.weight),
                      DWRITE_FONT_STYLE_NORMAL, DWRITE_FONT_STRETCH_NORMAL, kStyle.size, L"en-us", &format_))) {
    format_->SetWordWrapping(DWRITE_WORD_WRAPPING_NO_WRAP);
  }
  ComPtr<IDWriteTextLayout> layout;
  if (!format_ || FAILED(fonts.factory()->CreateTextLayout(text_.data(), static_cast<UINT32>(units), format_.Get(),
                                                           100000.0f, 1000.0f, &layout))) {
    return 0;
  }
  DWRITE_TEXT_METRICS m{};
  return SUCCEEDED(layout->GetMetrics(&m)) ? m.widthIncludingTrailingWhitespace : 0;
}

void TextField::paint(Painter& p, const Fonts& fonts, Rect box, const std::string& placeholder, const Look& look,
                      bool focused) {
  layout_.set(narrow(text_), kStyle);
  ID2D1RenderTarget* rt = p.target();
  rt->PushAxisAlignedClip(D2D1_RECT_F{box.x, box.y, box.right(), box.bottom()}, D2D1_ANTIALIAS_MODE_ALIASED);
  if (text_.empty()) {
    scroll_ = 0;
    TextBlock hint;
    hint.set(placeholder, kStyle);
    const float h = hint.heightFor(fonts, hint.naturalWidth(fonts) + 1);
    p.text(hint.layoutFor(fonts, hint.naturalWidth(fonts) + 1), box.x, box.y + std::round((box.h - h) / 2),
           look.placeholder);
  }
  // The font's own line height, also for an empty field's caret.
  TextBlock probe;
  probe.set("Ag", kStyle);
  const float lineH = probe.heightFor(fonts, probe.naturalWidth(fonts) + 1);
  const float top = box.y + std::round((box.h - lineH) / 2);
  const float at = widthOf(fonts, caret_);
  // Keep the caret inside the box, with the text no further left than needed.
  const float room = std::max(1.0f, box.w - 2);
  if (at - scroll_ > room) scroll_ = at - room;
  if (at - scroll_ < 0) scroll_ = at;
  scroll_ = std::max(0.0f, std::min(scroll_, std::max(0.0f, layout_.naturalWidth(fonts) - room)));
  if (at - scroll_ > room) scroll_ = at - room;
  if (IDWriteTextLayout* layout = layout_.empty() ? nullptr : layout_.layoutFor(fonts, layout_.naturalWidth(fonts) + 1)) {
    if (selectionStart() != selectionEnd()) {
      const float x0 = widthOf(fonts, selectionStart()), x1 = widthOf(fonts, selectionEnd());
      p.fill(Rect{box.x - scroll_ + x0, top, x1 - x0, lineH}, look.selection);
    }
    p.text(layout, box.x - scroll_, top, look.text);
  }
  if (focused) p.fill(Rect{box.x - scroll_ + std::round(at), top, 1, lineH}, look.caret);
  rt->PopAxisAlignedClip();
}

void TextField::clickAt(const Fonts& fonts, float fromStart) {
  pendingHigh_ = 0;
  // The stop nearest the click, over a text as short as a search.
  const float target = fromStart + scroll_;
  std::size_t best = 0;
  float bestDistance = std::abs(target);
  for (std::size_t at = 0; at < text_.size();) {
    at = nextStop(at);
    const float distance = std::abs(widthOf(fonts, at) - target);
    if (distance < bestDistance) {
      best = at;
      bestDistance = distance;
    }
  }
  caret_ = anchor_ = best;
}

}  // namespace vd::win32
