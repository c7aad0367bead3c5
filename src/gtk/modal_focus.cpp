#include "gtk/modal_focus.h"

#include <algorithm>

#include "gtk/component.h"
#include "ui/layer_rules.h"

namespace vd::gtk {

using ui::NodeKind;

namespace {

Element* firstControl(Element& element) {
  if (element.component->isControl() && gtk_widget_get_sensitive(element.widget.get())) return &element;
  for (auto& child : element.children) {
    if (Element* control = firstControl(*child)) return control;
  }
  return nullptr;
}

void focusFirstControl(Element* layer) {
  if (!layer) return;
  if (Element* control = firstControl(*layer)) gtk_widget_grab_focus(control->widget.get());
}

void collectShortcuts(Element& element, std::vector<Element*>& out) {
  if (element.shortcut != ui::Shortcut::none) out.push_back(&element);
  for (auto& child : element.children) collectShortcuts(*child, out);
  if (element.floating) collectShortcuts(*element.floating, out);
}

void setCovered(GtkWidget* w, bool covered) {
  gtk_widget_set_can_focus(w, !covered);
  gtk_widget_set_can_target(w, !covered);
  gtk_accessible_update_state(GTK_ACCESSIBLE(w), GTK_ACCESSIBLE_STATE_HIDDEN, covered, -1);
}

std::vector<std::uint64_t> serialsOf(const std::vector<Element*>& layers) {
  std::vector<std::uint64_t> serials;
  serials.reserve(layers.size());
  for (const Element* layer : layers) serials.push_back(layer->serial);
  return serials;
}

}  // namespace

ModalFocus::ModalFocus(GtkWindow* window) : window_(window) {}

ModalFocus::~ModalFocus() { g_clear_weak_pointer(&focusBeforeDialog_); }

// The colour the layer rules read to tell an opaque backdrop (found by
// argument-dependent lookup).
static ui::Argb layerBackground(const Element& e) { return e.applied.background; }

void ModalFocus::beforeRender() { layersBefore_ = serialsOf(modalLayers_); }

void ModalFocus::afterRender(Element* root, const std::vector<Reconciler::Created>& created) {
  // The first new layer over others that brought controls (innermost first,
  // as the reconciler made them).
  Element* newLayer = nullptr;
  for (const auto& c : created) {
    if (ui::isFocusTakingLayer(c.parentKind, c.index, c.element->kind)) {
      newLayer = c.element;
      break;
    }
  }
  arrange(root);
  moveFocus(newLayer);
}

void ModalFocus::arrange(Element* root) {
  const ui::WindowLayers<Element> layers = ui::windowLayers(root);
  modalLayers_ = layers.dialogs;
  shortcutControls_.clear();
  if (layers.content) collectShortcuts(*layers.content, shortcutControls_);
  ui::markLayers(layers, [&](Element& e, bool inert, bool covered) {
    if (&e == layers.content || std::ranges::find(layers.dialogs, &e) != layers.dialogs.end()) {
      // Seen through the scrim: no input, but screen readers may still read it.
      gtk_widget_set_can_focus(e.widget.get(), !inert);
      gtk_widget_set_can_target(e.widget.get(), !inert);
    } else {
      // A stack's layer under an inert content or dialog needs nothing of its
      // own (can-focus and can-target hold for all inside a widget); one that
      // no one can see is also gone for screen readers, and Tab must not
      // wander into a page that nobody can see.
      setCovered(e.widget.get(), covered);
    }
  });
}

void ModalFocus::moveFocus(Element* newLayer) {
  GtkRoot* root = GTK_ROOT(window_);
  const ui::FocusPlan plan = ui::planFocus(layersBefore_, serialsOf(modalLayers_), newLayer != nullptr);
  if (plan.remember) g_set_weak_pointer(&focusBeforeDialog_, gtk_root_get_focus(root));
  if (plan.enterTopDialog) focusFirstControl(topModal());
  if (plan.restoreRemembered) {
    GtkWidget* previous = focusBeforeDialog_;
    g_clear_weak_pointer(&focusBeforeDialog_);
    if (previous && gtk_widget_get_root(previous) == root && gtk_widget_get_mapped(previous)) {
      gtk_widget_grab_focus(previous);
    }
  }
  if (plan.enterNewLayer) focusFirstControl(newLayer);  // away from the page beneath it
  // The keyboard must not be left with nothing: the first thing that can
  // take it, the page when it is shown.
  if (plan.settleOnFirstStop && !focusUsable(gtk_root_get_focus(root))) {
    gtk_widget_child_focus(GTK_WIDGET(window_), GTK_DIR_TAB_FORWARD);
  }
}

bool ModalFocus::focusUsable(GtkWidget* focus) const {
  if (!focus || gtk_widget_get_root(focus) != GTK_ROOT(window_) || !gtk_widget_get_mapped(focus)) return false;
  for (GtkWidget* w = focus; w; w = gtk_widget_get_parent(w)) {
    if (!gtk_widget_get_can_focus(w) || !gtk_widget_get_sensitive(w)) return false;
  }
  return true;
}

}  // namespace vd::gtk
