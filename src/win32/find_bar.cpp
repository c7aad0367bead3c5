/*
 * Keeps the find bar's state between renders, lays it out, draws it and turns keys, clicks and
 * pasted text into calls on the node's callbacks. update() takes in the node of a render, place()
 * then computes the bar's box and stores the field's box, and paint() and clickAt() rely on that
 * stored box, so they need a place() before them. Edits made by the user go through edited(),
 * which reports the whole text; text set by update() is not reported.
 */
#include "win32/find_bar.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "ui/metrics.h"
#include "win32/icons.h"

namespace vd::win32 {

namespace {

namespace m = ui::metrics;

// The MD3 sizes of ui/metrics.h, as this file draws them.
constexpr float kPadStart = px(m::kFindBarPaddingStart), kPadEnd = px(m::kFindBarPaddingEnd);
constexpr float kHeight = px(m::kFindBarMinHeight + 2 * m::kFindBarPaddingY);
constexpr float kButton = px(m::kFindButtonSize);
// What GTK's entry measures for itself: a field of 22 characters at 16 px
// with its magnifier and paddings, and the magnifier.
constexpr float kFieldWidth = 263;
constexpr float kSearchIcon = 16;
constexpr float kIconGap = 8;
constexpr TextStyle kCountStyle{px(m::kFindCountTextSize), 400, 0, false};

// Without a search, or with nothing found, there is nowhere to go.
bool hasMatches(const ui::Node& bar) { return !bar.secondaryText.empty() && bar.secondaryText != "No results"; }

// Icon and no label, with the name in secondaryText: the form an icon-only text button has. An
// empty onPressed leaves the button disabled.
ui::Node iconButton(const char* icon, const char* name, std::function<void()> onPressed) {
  ui::Node b;
  b.kind = ui::NodeKind::TextButton;
  b.icon = icon;
  b.secondaryText = name;  // the tooltip and the accessible name
  b.onPressed = std::move(onPressed);
  return b;
}

}  // namespace

// The node is stored before the early return, so that a render which neither opens nor closes the
// bar still brings fresh callbacks and a fresh count. The field's text is touched only on opening.
FindBar::Change FindBar::update(const ui::Node& bar) {
  node_ = bar;
  node_.children.clear();
  count_.set(bar.secondaryText, kCountStyle);
  if (bar.expand == open_) return Change::none;
  open_ = bar.expand;
  if (!open_) return Change::closed;
  if (field_.text() != widen(bar.text)) field_.setText(widen(bar.text));
  field_.selectAll();
  return Change::opened;
}

std::vector<ui::Node> FindBar::buttons(const ui::Node& bar) {
  const auto onShortcut = bar.onShortcut;
  // Returns an empty function when there is nothing to step to, which disables the arrow. The
  // result captures its own copy of onShortcut, as it outlives `bar`.
  auto step = [&](ui::Shortcut key) -> std::function<void()> {
    if (!hasMatches(bar) || !onShortcut) return nullptr;
    return [onShortcut, key] { onShortcut(key); };
  };
  return {iconButton("keyboard_arrow_up", "Previous match", step(ui::Shortcut::findPrevious)),
          iconButton("keyboard_arrow_down", "Next match", step(ui::Shortcut::findNext)),
          iconButton("close", "Close find bar", bar.onPressed)};
}

Rect FindBar::place(const Fonts& fonts, Rect area) {
  if (!open_) return Rect{area.x, area.y, 0, 0};
  const float count =
      count_.empty() ? 0 : px(m::kFindCountMarginStart) + count_.naturalWidth(fonts) + px(m::kFindCountMarginEnd);
  const float natural = kPadStart + kFieldWidth + count + 3 * kButton + kPadEnd;
  const float side = px(m::kFindBarMarginSide);
  // A narrow page squeezes the bar: with a natural width of 500, an area of 400 and side margins
  // of 16 it gets 368. It never goes below 0.
  const float w = std::max(0.0f, std::min(natural, area.w - 2 * side));
  const Rect bar{area.right() - side - w, area.y + px(m::kFindBarMarginTop), w, kHeight};
  const float x = bar.x + kPadStart + px(m::kFindFieldPaddingStart) + kSearchIcon + kIconGap;
  // The field ends at its natural width or where the count and the three buttons begin, whichever
  // comes first. So the field gives way when the bar is squeezed, and the buttons keep their size.
  const float right = std::min(bar.x + kPadStart + kFieldWidth - px(m::kFindFieldPaddingEnd),
                               bar.right() - kPadEnd - 3 * kButton - count);
  const float fieldH = px(m::kFindFieldHeight);
  fieldBox_ = Rect{x, bar.y + (bar.h - fieldH) / 2, std::max(0.0f, right - x), fieldH};
  return bar;
}

void FindBar::clickAt(const Fonts& fonts, float x) {
  // The magnifier and the padding after the text count as the field too. A click on the magnifier
  // passes a negative x, left of the text's start.
  if (x >= fieldBox_.x - kSearchIcon - kIconGap && x < fieldBox_.right() + px(m::kFindFieldPaddingEnd)) {
    field_.clickAt(fonts, x - fieldBox_.x);
  }
}

std::vector<Rect> FindBar::buttonBoxes(Rect bar) const {
  std::vector<Rect> boxes;
  // Still three boxes when closed, to match the three nodes of buttons().
  if (!open_) return {Rect{}, Rect{}, Rect{}};
  const float y = bar.y + (bar.h - kButton) / 2;
  // Counts down so that the boxes run left to right in the order of buttons(). With a right edge
  // of 500, an end padding of 8 and buttons of 40, they start at 372, 412 and 452.
  for (float i = 3; i > 0; --i) boxes.push_back(Rect{bar.right() - kPadEnd - i * kButton, y, kButton, kButton});
  return boxes;
}

void FindBar::paint(Painter& p, const Fonts& fonts, const ui::Theme& theme, Rect bar, bool focused) {
  if (!open_ || bar.w <= 0) return;
  const auto& s = theme.scheme;
  const float radius = px(m::kFindBarRadius);
  p.shadow(bar, radius, shadowOf(m::kAmbientShadow, s.shadow));
  p.shadow(bar, radius, shadowOf(m::kKeyShadow, s.shadow));
  p.fill(bar, s.surfaceContainerHigh, radius);
  const float cy = bar.y + bar.h / 2;
  if (const auto* glyph = iconPath("search")) {
    // The Material glyph keeps a margin inside its square that GTK's
    // symbolic icon has not: drawn a little larger, it looks the same size.
    constexpr float kGlyph = kSearchIcon + 4;
    // The glyph is 20 wide in a slot of 16, so moving it 2 to the left shares the extra 4 evenly
    // between both sides.
    p.icon(*glyph, fieldBox_.x - kIconGap - kSearchIcon - 2, std::round(cy - kGlyph / 2), kGlyph, s.onSurfaceVariant);
  }
  if (!count_.empty()) {
    const float cw = count_.naturalWidth(fonts);
    const float ch = count_.heightFor(fonts, cw + 1);
    // Aligned to the right against the buttons, in the room place() set aside for the count.
    p.text(count_.layoutFor(fonts, cw + 1), bar.right() - kPadEnd - 3 * kButton - px(m::kFindCountMarginEnd) - cw,
           std::round(cy - ch / 2), s.onSurfaceVariant);
  }
  field_.paint(p, fonts, fieldBox_, node_.label,
               TextField::Look{s.onSurface, s.onSurfaceVariant, s.onSurface, withAlpha(s.primary, 0.25)}, focused);
}

void FindBar::edited() {
  // A copy: the call may lead to a render that replaces the node.
  auto action = node_.onTextChanged;
  if (action) action(field_.utf8());
}

void FindBar::shortcut(ui::Shortcut key) const {
  // Copied for the same reason as in edited(): the call may replace node_ while it runs.
  auto action = node_.onShortcut;
  if (action) action(key);
}

bool FindBar::typed(wchar_t unit) {
  if (field_.type(unit)) {
    edited();
    return true;
  }
  // A pair's first half is taken too; control characters come as keys.
  return unit >= 0x20;
}

// Enter, Escape and Ctrl+V are settled here before the field sees the key. False hands the key
// back to the caller.
bool FindBar::keyDown(WPARAM virtualKey, ui::KeyModifiers m, HWND window) {
  if (virtualKey == VK_RETURN) {
    shortcut(m.shift ? ui::Shortcut::findPrevious : ui::Shortcut::findNext);
    return true;
  }
  if (virtualKey == VK_ESCAPE) {
    auto close = node_.onPressed;
    if (close) close();
    return true;
  }
  // Alt is ruled out because AltGr arrives as Ctrl+Alt, and such a combination types a character
  // on some keyboards.
  if (virtualKey == 'V' && m.ctrl && !m.alt) {
    std::wstring pasted;
    if (IsClipboardFormatAvailable(CF_UNICODETEXT) && OpenClipboard(window)) {
      if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* text = static_cast<const wchar_t*>(GlobalLock(data))) {
          // GlobalSize gives bytes, so a block of 64 holds at most 32 units. The bound stops the
          // scan at the block's end if the text has no terminating null.
          pasted.assign(text, wcsnlen(text, GlobalSize(data) / sizeof(wchar_t)));
          GlobalUnlock(data);
        }
      }
      CloseClipboard();
    }
    // Without text on the clipboard `pasted` is empty. The key counts as handled either way, and
    // only a paste that changed the field is reported.
    if (field_.paste(pasted)) edited();
    return true;
  }
  if (m.alt) return false;
  // Only a change of text is reported; moving the caret uses up the key but calls nothing.
  switch (field_.key(virtualKey, m.ctrl, m.shift)) {
    case TextField::KeyResult::edited:
      edited();
      return true;
    case TextField::KeyResult::moved:
      return true;
    case TextField::KeyResult::ignored:
      return false;
  }
  return false;
}

void FindBar::setText(const std::string& utf8) {
  const std::wstring text = widen(utf8);
  // Setting the text it already has reports nothing, so no new search is asked for.
  if (text == field_.text()) return;
  field_.setText(text);
  edited();
}

}  // namespace vd::win32
