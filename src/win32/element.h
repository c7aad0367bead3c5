// One drawn element of the Win32 renderer: what a node became. It keeps the
// node's values, its place after layout, its pointer state and, for a web
// view surface, the placement last handed to the page.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/node.h"
#include "webview/webview2/hosted_view.h"
#include "win32/find_bar.h"
#include "win32/painter.h"
#include "win32/text.h"

namespace vd::win32 {

struct Element {
  ui::NodeKind kind = ui::NodeKind::Stack;
  std::uint64_t serial = 0;  // tells a new element from one that reuses a freed address
  ui::Node node;             // the node's values; children and floating left out
  std::vector<std::unique_ptr<Element>> children;
  // AppFrame: the floating button. Snackbar: its close button.
  std::unique_ptr<Element> floating;
  // A text button with an icon and no label (the snackbar's close button,
  // the find bar's): named by its tooltip.
  bool iconOnly = false;
  // False for the find bar's buttons: a click leaves the keyboard in its
  // field, so that typing goes on there.
  bool focusOnClick = true;
  std::unique_ptr<FindBar> findBar;  // FindBar

  Rect rect;
  TextBlock label;   // Text, button label, dialog title, snackbar message, tooltip
  TextBlock label2;  // dialog content
  bool inert = false;  // under an opaque layer or a dialog: no pointer, no focus
  std::chrono::steady_clock::time_point born = std::chrono::steady_clock::now();

  // WebViewSurface: the placement last given to the page.
  webview::webview2::HostedView* hosted = nullptr;
  RECT placed{};
  bool shown = false;
  double placedScale = 0;

  ~Element() {
    // The node left the tree: its page is hidden until a surface shows it again.
    if (hosted && shown) hosted->setVisible(false);
  }

  bool enabled() const noexcept { return static_cast<bool>(node.onPressed); }
  // The find bar while its field shows.
  bool isOpenField() const noexcept { return kind == ui::NodeKind::FindBar && findBar && findBar->open(); }
  // What a control is called: its label, its tooltip, or a text's content.
  std::string name() const {
    if (kind == ui::NodeKind::FindBar) return node.label;
    return iconOnly ? node.secondaryText : node.text;
  }
  // Runs the node's onPressed. A copy runs: the press may lead to a render
  // that replaces this very element.
  void press() const {
    auto action = node.onPressed;
    if (action) action();
  }
};

inline bool isButton(ui::NodeKind k) {
  return k == ui::NodeKind::FilledButton || k == ui::NodeKind::OutlinedButton || k == ui::NodeKind::TextButton ||
         k == ui::NodeKind::SmallFab;
}

// The colour a layer's node asked for, as the shared layer rules read it
// (ui/layer_rules.h).
inline ui::Argb layerBackground(const Element& e) { return e.node.background; }

// `fn` on `e` and on every element below it, floating ones included, depth
// first in painting order.
template <typename Fn>
void visit(Element& e, const Fn& fn) {
  fn(e);
  for (auto& c : e.children) visit(*c, fn);
  if (e.floating) visit(*e.floating, fn);
}

}  // namespace vd::win32
