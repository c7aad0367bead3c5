#include "win32/layout.h"

#include <algorithm>
#include <cmath>

#include "ui/metrics.h"
#include "win32/icons.h"

namespace vd::win32 {

using ui::Insets;
using ui::Node;
using ui::NodeKind;
namespace m = ui::metrics;

namespace {

// Whole logical pixels, as GTK allocates.
float snap(float v) { return std::floor(v); }

float buttonPadding(const Element& e) {
  return px(e.kind == NodeKind::TextButton ? m::kTextButtonPadding : m::kButtonPadding);
}

// The drawn snackbar's message keeps 8 more at its end than GTK's label margin.
constexpr float kSnackbarMessageEnd = px(m::kSnackbarTextGap) + 8;

}  // namespace

float Layout::snackbarChrome(const Element& snackbar, float actionsWidth) {
  const float closeW = snackbar.floating ? px(m::kFabSize + m::kSnackbarActionGap) : 0;
  const float actionGap = snackbar.children.empty() ? 0 : px(m::kSnackbarActionGap);
  return px(m::kSnackbarPaddingStart) + kSnackbarMessageEnd + actionGap + actionsWidth + closeW +
         px(m::kSnackbarPaddingEnd);
}

float Layout::naturalWidth(Element& e) {
  const Node& n = e.node;
  switch (e.kind) {
    case NodeKind::Text: return e.label.naturalWidth(fonts_);
    case NodeKind::Icon: return px(n.size);
    case NodeKind::CircularProgress: return px(m::kCircularSize);
    case NodeKind::Gap: case NodeKind::LinearProgress: case NodeKind::WebViewSurface: return 0;
    case NodeKind::SmallFab: return px(m::kFabSize);
    case NodeKind::FilledButton: case NodeKind::OutlinedButton: case NodeKind::TextButton: {
      if (e.iconOnly) return px(m::kFabSize);
      const float text = e.label.naturalWidth(fonts_);
      const bool glyph = iconPath(n.icon) != nullptr;
      return 2 * buttonPadding(e) + (glyph ? px(m::kButtonIcon) : 0) + (glyph && text > 0 ? px(m::kButtonIconGap) : 0) +
             text;
    }
    case NodeKind::Padding:
      return (e.children.empty() ? 0 : naturalWidth(*e.children[0])) + px(n.padding.left + n.padding.right);
    case NodeKind::WidthLimit:
      // A width limit asks for all the width it may have, so that a centred
      // card is exactly as wide as its limit wherever the window allows it.
      return px(n.size);
    case NodeKind::AlertDialog: {
      float inner = std::max(e.label.naturalWidth(fonts_), e.label2.naturalWidth(fonts_));
      inner = std::max(inner, actionsWidth(e));
      return std::clamp(inner + 2 * px(m::kDialogPadding), px(m::kDialogMinWidth), px(m::kDialogMaxWidth));
    }
    default: {
      float w = 0;
      for (auto& c : e.children) w = std::max(w, naturalWidth(*c));
      return w;
    }
  }
}

float Layout::actionsWidth(Element& dialog) {
  float w = 0;
  for (std::size_t i = 0; i < dialog.children.size(); ++i) {
    w += naturalWidth(*dialog.children[i]) + (i ? px(m::kDialogActionGap) : 0.0f);
  }
  return w;
}

float Layout::heightFor(Element& e, float w) {
  const Node& n = e.node;
  switch (e.kind) {
    case NodeKind::Text: return e.label.heightFor(fonts_, w);
    case NodeKind::Icon: case NodeKind::Gap: return px(n.size);
    case NodeKind::CircularProgress: return px(m::kCircularSize);
    case NodeKind::LinearProgress: return n.size > 0 ? px(n.size) : px(m::kLinearHeight);
    case NodeKind::FilledButton: case NodeKind::OutlinedButton: case NodeKind::TextButton: return px(m::kButtonHeight);
    case NodeKind::SmallFab: return px(m::kFabSize);
    case NodeKind::WebViewSurface: return 0;
    case NodeKind::Padding: {
      const float inner = std::max(0.0f, w - px(n.padding.left + n.padding.right));
      return (e.children.empty() ? 0 : heightFor(*e.children[0], inner)) + px(n.padding.top + n.padding.bottom);
    }
    case NodeKind::WidthLimit:
      return e.children.empty() ? 0 : heightFor(*e.children[0], std::min(w, px(n.size)));
    case NodeKind::Center:
      return e.children.empty() ? 0 : heightFor(*e.children[0], std::min(w, naturalWidth(*e.children[0])));
    case NodeKind::Column: {
      float h = 0;
      for (std::size_t i = 0; i < e.children.size(); ++i) h += heightFor(*e.children[i], w) + (i ? px(n.size) : 0);
      return h;
    }
    case NodeKind::AlertDialog: {
      const float pad = px(m::kDialogPadding), gap = px(m::kDialogSectionGap);
      const float inner = std::max(0.0f, w - 2 * pad);
      return 2 * pad + e.label.heightFor(fonts_, inner) + gap + e.label2.heightFor(fonts_, inner) + gap +
             px(m::kDialogActionsTop) + px(m::kButtonHeight);
    }
    case NodeKind::Snackbar: return 0;  // placed by itself along the bottom edge
    default: {
      float h = 0;
      for (auto& c : e.children) h = std::max(h, heightFor(*c, w));
      return h;
    }
  }
}

void Layout::arrange(Element& e, Rect r) {
  e.rect = r;
  const Node& n = e.node;
  switch (e.kind) {
    case NodeKind::AppFrame:
      for (auto& c : e.children) arrange(*c, r);
      if (e.floating) {
        // The standard end-float inset of a floating action button.
        const float size = px(m::kFabSize), inset = px(m::kFabInset);
        arrange(*e.floating, Rect{r.right() - inset - size, r.bottom() - inset - size, size, size});
      }
      break;
    case NodeKind::TopEdge:
      if (!e.children.empty()) arrange(*e.children[0], Rect{r.x, r.y, r.w, heightFor(*e.children[0], r.w)});
      break;
    case NodeKind::Center:
      if (!e.children.empty()) {
        Element& c = *e.children[0];
        const float cw = std::min(naturalWidth(c), r.w);
        const float ch = std::min(heightFor(c, cw), r.h);
        arrange(c, Rect{r.x + snap((r.w - cw) / 2), r.y + snap((r.h - ch) / 2), cw, ch});
      }
      break;
    case NodeKind::Padding:
      if (!e.children.empty()) {
        const Insets& in = n.padding;
        arrange(*e.children[0], r.inset(px(in.left), px(in.top), px(in.right), px(in.bottom)));
      }
      break;
    case NodeKind::WidthLimit:
      if (!e.children.empty()) {
        Rect inner = r;
        if (inner.w > px(n.size)) {
          inner.x += snap((inner.w - px(n.size)) / 2);
          inner.w = px(n.size);
        }
        arrange(*e.children[0], inner);
      }
      break;
    case NodeKind::Column: {
      float y = r.y;
      for (auto& c : e.children) {
        const float h = heightFor(*c, r.w);
        arrange(*c, Rect{r.x, y, r.w, h});
        y += h + px(n.size);
      }
      break;
    }
    case NodeKind::ModalLayer:
      if (!e.children.empty()) {
        Element& dialog = *e.children[0];
        const float margin = px(m::kDialogMargin);
        const Rect area = r.inset(margin, margin, margin, margin);
        const float dw = std::min(naturalWidth(dialog), area.w);
        const float dh = std::min(heightFor(dialog, dw), area.h);
        arrange(dialog, Rect{area.x + snap((area.w - dw) / 2), area.y + snap((area.h - dh) / 2), dw, dh});
      }
      break;
    case NodeKind::AlertDialog: {
      // Actions along the bottom, at the end, 8 apart.
      const float height = px(m::kButtonHeight);
      float x = r.right() - px(m::kDialogPadding);
      const float y = r.bottom() - px(m::kDialogPadding) - height;
      for (std::size_t i = e.children.size(); i-- > 0;) {
        Element& b = *e.children[i];
        const float bw = naturalWidth(b);
        x -= bw;
        arrange(b, Rect{x, y, bw, height});
        x -= px(m::kDialogActionGap);
      }
      break;
    }
    case NodeKind::Snackbar:
      arrangeSnackbar(e, r);
      break;
    case NodeKind::FindBar: {
      e.rect = e.findBar->place(fonts_, r);
      const auto boxes = e.findBar->buttonBoxes(e.rect);
      for (std::size_t i = 0; i < e.children.size() && i < boxes.size(); ++i) arrange(*e.children[i], boxes[i]);
      break;
    }
    default:
      // Stack layers, fills, boxes, cards, slots: the child takes the area.
      for (auto& c : e.children) arrange(*c, r);
      break;
  }
}

// MD3: at the bottom, 16 from the edges, hugging its content up to a limit;
// on the start side and clear of the end-float button's corner, so that the
// Back button is never covered.
void Layout::arrangeSnackbar(Element& e, Rect r) {
  const float margin = px(m::kSnackbarMargin);
  const float avail = std::max(0.0f, r.w - margin - px(m::kSnackbarEndMargin));
  float actions = 0;
  for (auto& c : e.children) actions += naturalWidth(*c);
  const float chrome = snackbarChrome(e, actions);
  const float w = std::min({e.label.naturalWidth(fonts_) + chrome, px(m::kSnackbarMaxWidth), avail});
  const float textW = std::max(1.0f, w - chrome);
  const float textH = e.label.heightFor(fonts_, textW);
  const float h = std::max(px(m::kSnackbarMinHeight), textH + 2 * px(m::kSnackbarTextPadding));
  e.rect = Rect{r.x + margin, r.bottom() - margin - h, w, h};
  const float buttonH = px(m::kButtonHeight);
  const float closeW = e.floating ? px(m::kFabSize + m::kSnackbarActionGap) : 0;
  float x = e.rect.right() - px(m::kSnackbarPaddingEnd) - closeW;
  if (e.floating) {
    arrange(*e.floating, Rect{x + px(m::kSnackbarActionGap), e.rect.y + (h - buttonH) / 2, px(m::kFabSize), buttonH});
  }
  for (std::size_t i = e.children.size(); i-- > 0;) {
    const float bw = naturalWidth(*e.children[i]);
    x -= bw;
    arrange(*e.children[i], Rect{x, e.rect.y + (h - buttonH) / 2, bw, buttonH});
  }
}

}  // namespace vd::win32
