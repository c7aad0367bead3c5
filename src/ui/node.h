// The description tree: what a screen's build returns and what a renderer
// realises. A node is a plain value (kind + properties + children).
//
// The kinds are only those this client draws. Each kind uses the fields noted
// beside it; other fields keep their defaults and are ignored.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/focus_order.h"
#include "ui/theme.h"

namespace vd::ui {

class Screen;
using Argb = std::uint32_t;

// What a WebViewSurface shows: a page that lives outside the tree, behind an
// engine the tree knows nothing of. The host attaches each source the first
// time it meets it (the source wires itself to its engine then); a renderer
// only asks for the toolkit's widget of the page.
class SurfaceSource {
 public:
  virtual ~SurfaceSource() = default;
  // The toolkit widget of the page (a GtkWidget* on GTK builds), or null
  // while there is none.
  virtual void* nativeView() const noexcept = 0;
  // Idempotent: only the first call reaches onAttached().
  void attach() {
    if (attached_) return;
    attached_ = true;
    onAttached();
  }

  // ---- The keyboard, for a host whose toolkit cannot move it into the
  // page (see focus_order.h). Hands the page the keyboard.
  virtual void focus(PageEntry /*where*/) {}
  // The host hears here when the page lets the keyboard go: Tab past its
  // last element (forward), Shift+Tab past its first (backward).
  void setFocusLeftHandler(std::function<void(TabDirection)> handler) { focusLeft_ = std::move(handler); }

 protected:
  virtual void onAttached() {}
  void focusLeft(TabDirection direction) {
    // A copy: the host may set another handler while this one runs.
    if (auto handler = focusLeft_) handler(direction);
  }

 private:
  bool attached_ = false;
  std::function<void(TabDirection)> focusLeft_;
};

enum class NodeKind {
  // The application object: `text` = title, `theme`, `secondaryText` = the
  // locale ("en-US"), `screen` = home. The host renders it with children[0] =
  // the home's content and children[1..] = open dialogs' ModalLayer nodes.
  Application,
  // Another screen: expanded by the host into that screen's content. Uses `screen`.
  ScreenSlot,
  // The window's frame. children[0] = body; `floating` = optional end-float
  // button (bottom right, above the body). Uses `background`.
  AppFrame,
  // Layers, first at the bottom; a later layer is drawn over and takes pointer
  // input before the earlier ones where it covers them. Uses children.
  Stack,
  // Inside a Stack: the child pinned to all four edges. children[0].
  Fill,
  // Inside a Stack: the child pinned to left, top and right; its own height. children[0].
  TopEdge,
  // The child centred. children[0].
  Center,
  // The child inset by `padding`. children[0].
  Padding,
  // The child at most `size` logical pixels wide (as wide as allowed up to that). children[0].
  WidthLimit,
  // An opaque colour filling its area, taking every pointer event in it; child on top.
  // Uses `background`, children[0] optional.
  ColoredBox,
  // A card: `background` surface, `radius`, `borderColor`/`borderWidth` drawn
  // inside the edge, `shadow`, children[0] as content. With `alert`, the card
  // tells of a fault: screen readers announce it when it appears, with `text`
  // as its title and `secondaryText` as its message.
  Card,
  // Children top to bottom; as tall as its rows; every row spans the full width.
  // `size` = gap between rows (0: none; Gap nodes may also be used).
  Column,
  // A Material rounded icon by name ("arrow_back", "cloud_off", "refresh", "home"),
  // `size` logical pixels, `color`.
  Icon,
  // Text: `text`, `size` = font size (0: default), `fontWeight`, `color`
  // (0: default text colour), `lineHeight` (factor of font size; 0: default),
  // `wrap`, start-aligned.
  Text,
  // Empty space of `size` logical pixels in a Column.
  Gap,
  // Indeterminate MD3 circular progress indicator, default size and colour.
  CircularProgress,
  // Indeterminate linear progress indicator: `size` = height, `color` = bar,
  // `background` = track.
  LinearProgress,
  // Buttons: `text` = label, `icon` = optional leading icon name, `onPressed`.
  // FilledButton takes the theme's filled-button style. OutlinedButton uses
  // `color` (label and icon), `borderColor`, `borderWidth`. `expand`: as wide
  // as the parent allows, with icon and label centred.
  FilledButton,
  OutlinedButton,
  TextButton,
  // MD3 small floating action button: `icon`, `color` (icon), `background`,
  // `text` = tooltip and accessible name, `onPressed`.
  SmallFab,
  // MD3 alert dialog: `text` = title, `secondaryText` = content, children =
  // actions (buttons), laid out at the end.
  AlertDialog,
  // A modal layer over the whole window: dimmed backdrop that calls
  // `onPressed` when clicked (dismiss), children[0] = the dialog, centred.
  // Added by the host for each open dialog; only the topmost takes input.
  ModalLayer,
  // MD3 snackbar, a layer of a Stack that places itself along the bottom
  // edge: `text` = the message, children = its actions (TextButtons, drawn
  // in the inverse primary colour), `onPressed` = its close button (none
  // without). It never takes the keyboard focus from what has it, and it is
  // announced as a status when its message changes.
  Snackbar,
  // The embedded web view's on-screen surface: `surface`, `nearestNeighbour`
  // filtering. A renderer makes one per source, and a new source (another
  // screen's page) gets a new one.
  WebViewSurface,
  // ---- Find in page and the link under the pointer.
  // The MD3 find bar, floating at the top end corner of a Stack: a search
  // field named `label`, holding `text`, with `secondaryText` = the match
  // count ("3 of 12"; empty before a search), previous and next arrows and
  // a close button. `expand` = open; a closed bar is not drawn, but the find
  // shortcuts still reach it, and `onShortcut` hears each of them, and the
  // arrows and Enter (findNext) / Shift+Enter (findPrevious), while open or
  // closed. Opening it gives the field the keyboard with its text selected;
  // closing it (Escape or the close button: `onPressed`) gives the keyboard
  // back to the page. `onTextChanged` hears every edit. The count is
  // announced as a status.
  FindBar,
  // A small bubble with `text` (a link's address) along the bottom edge of
  // a Stack, at the start corner, or at the end corner while the pointer is
  // where the bubble would be at the start. Takes no input. Not drawn while
  // `text` is empty.
  LinkBubble,
};

const char* toString(NodeKind kind);

// A key chord that presses a button while no dialog is open, named by what
// it does; each renderer maps it to its platform's keys.
enum class Shortcut {
  none,
  // Back in history: Alt+Left.
  historyBack,
  // ---- Find in page (FindBar only): open it (Ctrl+F), go to the next match
  // (F3, Ctrl+G) or the previous one (Shift+F3, Ctrl+Shift+G).
  find,
  findNext,
  findPrevious,
};

struct Insets {
  double left = 0, top = 0, right = 0, bottom = 0;
  static Insets all(double v) { return {v, v, v, v}; }
  friend bool operator==(const Insets&, const Insets&) = default;
};

struct Node {
  NodeKind kind = NodeKind::Stack;

  std::string text;
  std::string secondaryText;
  std::string icon;

  Argb color = 0;
  Argb background = 0;
  Argb borderColor = 0;
  double borderWidth = 0;
  double radius = 0;
  double size = 0;
  double lineHeight = 0;
  int fontWeight = 400;
  bool wrap = false;
  bool shadow = false;
  bool expand = false;
  bool nearestNeighbour = false;
  bool alert = false;
  Insets padding;

  std::function<void()> onPressed;
  Shortcut shortcut = Shortcut::none;  // buttons only

  // ---- FindBar only.
  std::string label;
  std::function<void(const std::string&)> onTextChanged;
  std::function<void(Shortcut)> onShortcut;

  std::shared_ptr<const Screen> screen;
  std::shared_ptr<const Theme> theme;  // Application only
  std::shared_ptr<SurfaceSource> surface;  // WebViewSurface only

  std::vector<Node> children;
  std::shared_ptr<Node> floating;  // AppFrame only
};

// Small constructors so that builds read like the layout they describe.
Node stack(std::vector<Node> layers);
Node fill(Node child);
Node topEdge(Node child);
Node center(Node child);
Node padding(Insets insets, Node child);
Node widthLimit(double maxWidth, Node child);
Node coloredBox(Argb color, std::optional<Node> child = std::nullopt);
Node column(std::vector<Node> rows, double gap = 0);
Node icon(std::string name, double size, Argb color);
Node text(std::string content);
Node gap(double size);
Node screenSlot(std::shared_ptr<const Screen> screen);

}  // namespace vd::ui
