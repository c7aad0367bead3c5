/*
 * Turns a tree of nodes into widgets by walking it together with the elements of the previous
 * pass. render either updates the root or replaces it; update applies a node to one element and
 * recurses through reconcileChildren and reconcileFloating, which call update for a match and
 * create for the rest. create itself ends in update, so a new subtree is filled by the same path.
 * The element tree and the GTK tree change in step: attach reads parent.children after the entry
 * is stored, detach before it goes.
 */
#include "gtk/reconciler.h"

#include <algorithm>
#include <utility>

#include "gtk/widgets/bin.h"

namespace vd::gtk {

using ui::Node;

Reconciler::Reconciler(const RenderContext& context) : context_(context) {}

Reconciler::~Reconciler() {
  // The window may hold another child by now, so only our own root is taken out.
  if (root_ && gtk_window_get_child(context_.window) == root_->widget.get()) {
    gtk_window_set_child(context_.window, nullptr);
  }
}

void Reconciler::render(const Node& tree) {
  created_.clear();
  if (root_ && matches(*root_, tree)) {
    update(*root_, tree);
    return;
  }
  if (root_) gtk_window_set_child(context_.window, nullptr);
  root_ = create(tree);
  gtk_window_set_child(context_.window, root_->widget.get());
}

bool Reconciler::matches(const Element& element, const Node& node) const {
  return element.kind == node.kind && element.component->matches(element, node);
}

std::unique_ptr<Element> Reconciler::create(const Node& node) {
  auto element = std::make_unique<Element>();
  element->kind = node.kind;
  element->component = &componentFor(node.kind);
  element->serial = nextSerial_++;
  GtkWidget* widget = element->component->create(*element, node, context_);
  gtk_widget_add_css_class(widget, kindClass(node.kind));
  element->widget = gobj::retain(widget);
  ++createdCount_;
  update(*element, node);
  return element;
}

void Reconciler::update(Element& element, const Node& node) {
  const Component& component = *element.component;
  element.onPressed = node.onPressed;
  element.shortcut = component.isControl() ? node.shortcut : ui::Shortcut::none;
  Props props = Props::of(node);
  // fresh forces the first apply even when the props happen to equal the initial value of applied.
  // The pressed handler and the shortcut above are set on each pass, outside this comparison.
  if (element.fresh || !(props == element.applied)) {
    component.apply(element, node, context_);
    element.applied = std::move(props);
    element.fresh = false;
  }
  component.refresh(element, node, context_);
  reconcileChildren(element, node.children);
  if (component.holder() == Holder::Overlay) reconcileFloating(element, node.floating.get());
}

void Reconciler::reconcileChildren(Element& parent, const std::vector<Node>& nodes) {
  const Holder holder = parent.component->holder();
  const std::size_t wanted = holder == Holder::None  ? 0
                             : holder == Holder::Bin ? std::min<std::size_t>(1, nodes.size())
                                                     : nodes.size();
  // Surplus goes from the end, which keeps the lower indices valid. Matching is by position: old
  // kinds A, B against a single new B drop the old B here, then replace A with a new B.
  while (parent.children.size() > wanted) {
    detach(parent, parent.children.size() - 1);
    parent.children.pop_back();
  }
  for (std::size_t i = 0; i < wanted; ++i) {
    if (i < parent.children.size() && matches(*parent.children[i], nodes[i])) {
      update(*parent.children[i], nodes[i]);
      continue;
    }
    auto fresh = create(nodes[i]);
    // Recorded after create returns, so descendants come before their parent. The pointer outlives
    // the move below, which hands over ownership without moving the element. Only children pass
    // here: root and floating elements are not recorded.
    created_.push_back({parent.kind, i, fresh.get()});
    if (i < parent.children.size()) {
      detach(parent, i);
      parent.children[i] = std::move(fresh);
    } else {
      parent.children.push_back(std::move(fresh));
    }
    attach(parent, i);
  }
}

// The floating element sits over every layer of the parent's overlay.
void Reconciler::reconcileFloating(Element& parent, const Node* node) {
  GtkOverlay* overlay = GTK_OVERLAY(parent.holder);
  if (parent.floating && (!node || !matches(*parent.floating, *node))) {
    gtk_overlay_remove_overlay(overlay, parent.floating->widget.get());
    parent.floating.reset();
  }
  if (!node) return;
  if (parent.floating) {
    update(*parent.floating, *node);
  } else {
    parent.floating = create(*node);
    gtk_overlay_add_overlay(overlay, parent.floating->widget.get());
  }
}

void Reconciler::attach(Element& parent, std::size_t index) {
  GtkWidget* child = parent.children[index]->widget.get();
  switch (parent.component->holder()) {
    case Holder::Bin:
      if (index == 0) binSetChild(VD_BIN(parent.widget.get()), child);
      break;
    case Holder::Box: {
      GtkWidget* before = index > 0 ? parent.children[index - 1]->widget.get() : nullptr;
      // A null sibling puts the child first. Lower indices are already in place, because
      // reconcileChildren attaches from left to right.
      gtk_box_insert_child_after(GTK_BOX(parent.holder), child, before);
      break;
    }
    case Holder::Overlay:
      if (index == 0) {
        gtk_overlay_set_child(GTK_OVERLAY(parent.holder), child);
      } else {
        // Keeps the layer order: later layers are drawn over earlier ones.
        gtk_widget_insert_after(child, parent.holder, parent.children[index - 1]->widget.get());
        // Lets this layer count towards the overlay's size; by default only the main child does.
        gtk_overlay_set_measure_overlay(GTK_OVERLAY(parent.holder), child, TRUE);
      }
      break;
    case Holder::None:
      break;
  }
}

void Reconciler::detach(Element& parent, std::size_t index) {
  GtkWidget* child = parent.children[index]->widget.get();
  switch (parent.component->holder()) {
    case Holder::Bin:
      if (binGetChild(VD_BIN(parent.widget.get())) == child) binSetChild(VD_BIN(parent.widget.get()), nullptr);
      break;
    case Holder::Box:
      gtk_box_remove(GTK_BOX(parent.holder), child);
      break;
    case Holder::Overlay:
      if (gtk_overlay_get_child(GTK_OVERLAY(parent.holder)) == child) {
        gtk_overlay_set_child(GTK_OVERLAY(parent.holder), nullptr);
      } else {
        gtk_overlay_remove_overlay(GTK_OVERLAY(parent.holder), child);
      }
      break;
    case Holder::None:
      break;
  }
}

}  // namespace vd::gtk
