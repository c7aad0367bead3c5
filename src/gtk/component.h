// How one kind of node becomes a widget. The reconciler decides which
// elements are kept, made or dropped; a component only makes its widget and
// brings it up to date with a node.
#pragma once

#include <gtk/gtk.h>

#include "gtk/element.h"
#include "ui/node.h"

namespace vd::gtk {

class StyleSheet;

// What a component may use beyond the node: the window it renders into and
// the style sheet (the theme, and rules for colours that nodes carry).
struct RenderContext {
  GtkWindow* window = nullptr;
  StyleSheet* style = nullptr;
};

// How a widget holds the widgets of its node children.
enum class Holder {
  None,     // no children
  Bin,      // children[0] only, as the child of a VdBin (the element's widget)
  Box,      // all, in order, in the GtkBox `holder`
  Overlay,  // all, in the GtkOverlay `holder`: the first as its child, later ones drawn over
};

class Component {
 public:
  virtual ~Component() = default;

  virtual Holder holder() const { return Holder::None; }
  // Makes the element's widget (it may be floating) and sets the element's
  // holder and parts. The reconciler applies the node right after.
  virtual GtkWidget* create(Element& element, const ui::Node& node, const RenderContext& context) const = 0;
  // Whether the element can go on showing the node (the kinds already match).
  virtual bool matches(const Element&, const ui::Node&) const { return true; }
  // Brings the widget up to date; runs only when the node's values changed.
  virtual void apply(Element&, const ui::Node&, const RenderContext&) const {}
  // Runs on every render, for what the node's values cannot tell (a page
  // whose widget arrived since).
  virtual void refresh(Element&, const ui::Node&, const RenderContext&) const {}
  // A control: the keyboard reaches it, a dialog focuses the first one, and
  // a shortcut declared on its node presses it.
  virtual bool isControl() const { return false; }
};

// The component of each node kind; every kind has one.
const Component& componentFor(ui::NodeKind kind);
// The CSS class that every widget of the kind carries ("vd-card").
const char* kindClass(ui::NodeKind kind);

}  // namespace vd::gtk
