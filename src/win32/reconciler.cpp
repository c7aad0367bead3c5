#include "win32/reconciler.h"

#include <algorithm>
#include <utility>

#include "ui/metrics.h"
#include "webview/webview2/hosted_view.h"

namespace vd::win32 {

using ui::Node;
using ui::NodeKind;
namespace m = ui::metrics;

namespace {

Node withoutChildren(const Node& n) {
  Node copy;
  copy.kind = n.kind;
  copy.text = n.text;
  copy.secondaryText = n.secondaryText;
  copy.icon = n.icon;
  copy.color = n.color;
  copy.background = n.background;
  copy.borderColor = n.borderColor;
  copy.borderWidth = n.borderWidth;
  copy.radius = n.radius;
  copy.size = n.size;
  copy.lineHeight = n.lineHeight;
  copy.fontWeight = n.fontWeight;
  copy.wrap = n.wrap;
  copy.shadow = n.shadow;
  copy.expand = n.expand;
  copy.nearestNeighbour = n.nearestNeighbour;
  copy.alert = n.alert;
  copy.padding = n.padding;
  copy.onPressed = n.onPressed;
  copy.shortcut = n.shortcut;
  copy.label = n.label;
  copy.onTextChanged = n.onTextChanged;
  copy.onShortcut = n.onShortcut;
  copy.screen = n.screen;
  copy.theme = n.theme;
  copy.surface = n.surface;
  return copy;
}

// How many of a node's children its element keeps.
std::size_t childSlots(NodeKind k, std::size_t given) {
  switch (k) {
    case NodeKind::Fill: case NodeKind::TopEdge: case NodeKind::Center: case NodeKind::Padding:
    case NodeKind::WidthLimit: case NodeKind::ColoredBox: case NodeKind::Card: case NodeKind::ModalLayer:
    case NodeKind::ScreenSlot:
      return std::min<std::size_t>(1, given);
    case NodeKind::Column: case NodeKind::AlertDialog: case NodeKind::Snackbar: case NodeKind::Stack:
    case NodeKind::Application: case NodeKind::AppFrame: case NodeKind::FindBar:
      return given;
    default:
      return 0;
  }
}

// The window's own text size, as the GTK host's style sheet sets it.
constexpr float kBodyTextSize = 14;

}  // namespace

void Reconciler::applyTheme(const std::shared_ptr<const ui::Theme>& source) {
  if (!source || source == themeSource_) return;
  themeSource_ = source;
  theme_ = *source;
}

void Reconciler::render(const Node& tree) {
  if (root_ && matches(*root_, tree)) {
    update(*root_, tree);
  } else {
    root_ = create(tree);
  }
  bySerial_.clear();
  visit(*root_, [&](Element& e) { bySerial_[e.serial] = &e; });
}

void Reconciler::clear() {
  bySerial_.clear();
  root_.reset();
}

Element* Reconciler::find(std::uint64_t serial) const {
  auto it = bySerial_.find(serial);
  return it == bySerial_.end() ? nullptr : it->second;
}

bool Reconciler::matches(const Element& e, const Node& n) {
  if (e.kind != n.kind) return false;
  // Another source is another screen's page: its surface is its own.
  if (n.kind == NodeKind::WebViewSurface) return e.node.surface == n.surface;
  if (n.kind == NodeKind::Card) return e.node.alert == n.alert;
  return true;
}

std::unique_ptr<Element> Reconciler::create(const Node& n) {
  auto e = std::make_unique<Element>();
  e->kind = n.kind;
  e->serial = nextSerial_++;
  ++createdCount_;
  update(*e, n);
  return e;
}

void Reconciler::update(Element& e, const Node& n) {
  e.node = withoutChildren(n);
  if (n.kind == NodeKind::Application) {
    applyTheme(n.theme);
    if (window_ && !n.text.empty()) SetWindowTextW(window_, widen(n.text).c_str());
  }
  const TextStyle tooltip{px(m::kTooltipTextSize), 400, 0, false};
  switch (n.kind) {
    case NodeKind::Text:
      e.label.set(n.text, TextStyle{n.size > 0 ? px(n.size) : kBodyTextSize, n.fontWeight, px(n.lineHeight), n.wrap});
      break;
    case NodeKind::FilledButton: case NodeKind::OutlinedButton: case NodeKind::TextButton:
      e.iconOnly = n.kind == NodeKind::TextButton && n.text.empty() && !n.icon.empty();
      if (e.iconOnly) {
        e.label.set(n.secondaryText, tooltip);
      } else {
        const int weight = n.kind == NodeKind::FilledButton ? theme_.filledButton.labelWeight : m::kButtonLabelWeight;
        e.label.set(n.text, TextStyle{px(m::kButtonLabelSize), weight, 0, false});
      }
      break;
    case NodeKind::FindBar:
      updateFindBar(e, n);
      return;
    case NodeKind::SmallFab:
      e.label.set(n.text, tooltip);
      break;
    case NodeKind::AlertDialog:
      e.label.set(n.text, TextStyle{px(m::kDialogTitleSize), 400, 0, true});
      e.label2.set(n.secondaryText, TextStyle{px(m::kDialogContentSize), 400, 0, true});
      break;
    case NodeKind::Snackbar: {
      e.label.set(n.text, TextStyle{px(m::kSnackbarTextSize), 400, 0, true});
      // Its close button: there while the snackbar can be closed.
      if (n.onPressed) {
        Node close;
        close.kind = NodeKind::TextButton;
        close.icon = "close";
        close.secondaryText = n.secondaryText;  // the accessible name and tooltip
        close.onPressed = n.onPressed;
        if (!e.floating) {
          e.floating = create(close);
        } else {
          update(*e.floating, close);
        }
      } else {
        e.floating.reset();
      }
      break;
    }
    case NodeKind::WebViewSurface:
      e.hosted = e.node.surface ? static_cast<webview::webview2::HostedView*>(e.node.surface->nativeView())
                                : nullptr;
      break;
    default:
      break;
  }
  reconcileChildren(e, n.children);
  if (n.kind == NodeKind::AppFrame) reconcileFloating(e, n.floating.get());
}

void Reconciler::updateFindBar(Element& e, const Node& n) {
  if (!e.findBar) e.findBar = std::make_unique<FindBar>();
  const auto change = e.findBar->update(n);
  if (change != FindBar::Change::none && hooks_.findBarChanged) hooks_.findBarChanged(e, change);
  reconcileChildren(e, FindBar::buttons(n));
  for (auto& c : e.children) c->focusOnClick = false;
}

std::unique_ptr<Element> Reconciler::createChild(NodeKind parentKind, std::size_t index, const Node& n) {
  auto e = create(n);
  if (hooks_.made) hooks_.made(parentKind, index, *e);
  return e;
}

// Each slot keeps its element while the node there matches it, and gets a
// new one otherwise (the old one goes once the new one is made).
void Reconciler::reconcileChildren(Element& parent, const std::vector<Node>& nodes) {
  auto& slots = parent.children;
  const std::size_t wanted = childSlots(parent.kind, nodes.size());
  while (slots.size() > wanted) slots.pop_back();
  for (std::size_t i = 0; i < wanted; ++i) {
    if (i == slots.size()) slots.emplace_back();
    std::unique_ptr<Element>& slot = slots[i];
    if (slot && matches(*slot, nodes[i])) {
      update(*slot, nodes[i]);
    } else {
      slot = createChild(parent.kind, i, nodes[i]);
    }
  }
}

void Reconciler::reconcileFloating(Element& frame, const Node* n) {
  if (frame.floating && (!n || !matches(*frame.floating, *n))) frame.floating.reset();
  if (!n) return;
  if (frame.floating) {
    update(*frame.floating, *n);
  } else {
    frame.floating = create(*n);
  }
}

}  // namespace vd::win32
