/*
 * Builds the plain values that make up the description tree, and names their kinds as text. Each
 * constructor starts from a default Node, sets the kind and the few fields that kind reads, and
 * moves its arguments in, so nested calls pass whole subtrees upwards without copying them.
 * Nothing is drawn or checked here; callers may still set more fields on the returned node.
 */
#include "ui/node.h"

#include <utility>

namespace vd::ui {

const char* toString(NodeKind kind) {
  // There is no default label, so a compiler that checks enum switches can point out a kind added
  // without a name.
  switch (kind) {
    case NodeKind::Application: return "Application";
    case NodeKind::ScreenSlot: return "ScreenSlot";
    case NodeKind::AppFrame: return "AppFrame";
    case NodeKind::Stack: return "Stack";
    case NodeKind::Fill: return "Fill";
    case NodeKind::TopEdge: return "TopEdge";
    case NodeKind::Center: return "Center";
    case NodeKind::Padding: return "Padding";
    case NodeKind::WidthLimit: return "WidthLimit";
    case NodeKind::ColoredBox: return "ColoredBox";
    case NodeKind::Card: return "Card";
    case NodeKind::Column: return "Column";
    case NodeKind::Icon: return "Icon";
    case NodeKind::Text: return "Text";
    case NodeKind::Gap: return "Gap";
    case NodeKind::CircularProgress: return "CircularProgress";
    case NodeKind::LinearProgress: return "LinearProgress";
    case NodeKind::FilledButton: return "FilledButton";
    case NodeKind::OutlinedButton: return "OutlinedButton";
    case NodeKind::TextButton: return "TextButton";
    case NodeKind::SmallFab: return "SmallFab";
    case NodeKind::AlertDialog: return "AlertDialog";
    case NodeKind::ModalLayer: return "ModalLayer";
    case NodeKind::Snackbar: return "Snackbar";
    case NodeKind::WebViewSurface: return "WebViewSurface";
    case NodeKind::FindBar: return "FindBar";
    case NodeKind::LinkBubble: return "LinkBubble";
  }
  // Reached only for a value that matches no case above, so the result is never null.
  return "?";
}

namespace {
// The single child goes to children[0], where the one-child kinds are expected to hold it.
Node wrap(NodeKind kind, Node child) {
  Node n;
  n.kind = kind;
  n.children.push_back(std::move(child));
  return n;
}
}  // namespace

Node stack(std::vector<Node> layers) {
  Node n;
  n.kind = NodeKind::Stack;
  // The order is kept, and it matters: the last layer is drawn on top and gets pointer input
  // first.
  n.children = std::move(layers);
  return n;
}

Node fill(Node child) { return wrap(NodeKind::Fill, std::move(child)); }
Node topEdge(Node child) { return wrap(NodeKind::TopEdge, std::move(child)); }
Node center(Node child) { return wrap(NodeKind::Center, std::move(child)); }

Node padding(Insets insets, Node child) {
  Node n = wrap(NodeKind::Padding, std::move(child));
  n.padding = insets;
  return n;
}

Node widthLimit(double maxWidth, Node child) {
  Node n = wrap(NodeKind::WidthLimit, std::move(child));
  // The shared `size` field means the maximum width for this kind.
  n.size = maxWidth;
  return n;
}

Node coloredBox(Argb color, std::optional<Node> child) {
  Node n;
  n.kind = NodeKind::ColoredBox;
  n.background = color;
  // Without a child the list stays empty, so children[0] must not be read unchecked.
  if (child) n.children.push_back(std::move(*child));
  return n;
}

Node column(std::vector<Node> rows, double gapBetween) {
  Node n;
  n.kind = NodeKind::Column;
  n.children = std::move(rows);
  // Here `size` is the space between rows, not the column's own height.
  n.size = gapBetween;
  return n;
}

Node icon(std::string name, double size, Argb color) {
  Node n;
  n.kind = NodeKind::Icon;
  n.icon = std::move(name);
  n.size = size;
  n.color = color;
  return n;
}

Node text(std::string content) {
  Node n;
  n.kind = NodeKind::Text;
  // Size and colour stay 0, which stands for the defaults, until the caller sets them.
  n.text = std::move(content);
  return n;
}

Node gap(double size) {
  Node n;
  n.kind = NodeKind::Gap;
  n.size = size;
  return n;
}

Node screenSlot(std::shared_ptr<const Screen> screen) {
  Node n;
  n.kind = NodeKind::ScreenSlot;
  // The host overwrites this whole node with the screen's expanded content, so other properties
  // set on a slot are lost.
  n.screen = std::move(screen);
  return n;
}

}  // namespace vd::ui
