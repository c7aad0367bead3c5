// One realised node: its widget, what the node asked for on the last
// render, and the realised children. The reconciler keeps a tree of these
// beside the widget tree; components fill in their own parts.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gobj/ref.h"
#include "ui/node.h"

namespace vd::gtk {

class Component;

// The node values that decide a widget's look; compared so that an
// unchanged node costs no GTK call.
struct Props {
  std::string text, secondaryText, icon;
  ui::Argb color = 0, background = 0, borderColor = 0;
  double borderWidth = 0, radius = 0, size = 0, lineHeight = 0;
  int fontWeight = 400;
  bool wrap = false, shadow = false, expand = false, enabled = false;
  ui::Insets padding;
  friend bool operator==(const Props&, const Props&) = default;

  static Props of(const ui::Node& n);
};

// What a component keeps of its own widget (a button's label, a layer's
// gesture): borrowed pointers into the element's widget, and small state.
struct Parts {
  virtual ~Parts() = default;
};

struct Element {
  Element() = default;
  ~Element();
  Element(const Element&) = delete;
  Element& operator=(const Element&) = delete;

  ui::NodeKind kind = ui::NodeKind::Stack;
  const Component* component = nullptr;
  gobj::Ref<GtkWidget> widget;
  GtkWidget* holder = nullptr;  // where node children go (borrowed; inside widget)
  std::unique_ptr<Parts> parts;
  std::vector<std::unique_ptr<Element>> children;
  std::unique_ptr<Element> floating;

  std::function<void()> onPressed;
  ui::Shortcut shortcut = ui::Shortcut::none;
  Props applied;
  std::uint64_t serial = 0;  // tells a new element from one that reuses a freed address
  bool fresh = true;         // nothing applied yet

  template <typename P>
  P& partsAs() const {
    return static_cast<P&>(*parts);
  }

  // Connects a handler whose data is this element; it is disconnected when
  // the element goes, even if GTK still holds the object for a moment.
  // `object` must live inside the element's widget.
  void connect(gpointer object, const char* signal, GCallback handler);

  // Runs the node's onPressed. A copy runs: the press may lead to a render
  // that replaces this very element.
  void press() const;

 private:
  std::vector<GObject*> connected_;
};

// A "clicked" handler that presses the element given as its data.
void pressElementOnClick(GtkButton* button, gpointer element);

}  // namespace vd::gtk
