#include "gtk/modal_focus.h"

#include "gtk/component.h"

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

void collectShortcuts(Element& element, std::vector<Element*>& out) {
  if (element.shortcut != ui::Shortcut::none) out.push_back(&element);
  for (auto& child : element.children) collectShortcuts(*child, out);
  if (element.floating) collectShortcuts(*element.floating, out);
}

// A layer that fills the stack with an opaque colour (a panel's backdrop).
bool coversAll(const Element& layer) {
  if (layer.kind != NodeKind::Fill || layer.children.empty()) return false;
  const Element& inside = *layer.children.front();
  return inside.kind == NodeKind::ColoredBox && (inside.applied.background >> 24) == 0xFF;
}

void setInert(GtkWidget* w, bool inert) {
  gtk_widget_set_can_focus(w, !inert);
  gtk_widget_set_can_target(w, !inert);
  gtk_accessible_update_state(GTK_ACCESSIBLE(w), GTK_ACCESSIBLE_STATE_HIDDEN, inert, -1);
}

}  // namespace

ModalFocus::ModalFocus(GtkWindow* window) : window_(window) {}

ModalFocus::~ModalFocus() { g_clear_weak_pointer(&focusBeforeDialog_); }

void ModalFocus::beforeRender() {
  layersBefore_.clear();
  for (const Element* layer : modalLayers_) layersBefore_.push_back(layer->serial);
}

void ModalFocus::afterRender(Element* root, const std::vector<Reconciler::Created>& created) {
  // The first new layer over others that brought controls (innermost first,
  // as the reconciler made them).
  Element* newLayer = nullptr;
  for (const auto& c : created) {
    if (c.parentKind == NodeKind::Stack && c.index > 0 && c.element->component->takesFocusWhenShown()) {
      newLayer = c.element;
      break;
    }
  }
  arrange(root);
  moveFocus(newLayer);
}

void ModalFocus::arrange(Element* root) {
  modalLayers_.clear();
  shortcutControls_.clear();
  if (!root) return;
  Element* content = nullptr;
  if (root->kind == NodeKind::Application) {
    for (std::size_t i = 0; i < root->children.size(); ++i) {
      Element* c = root->children[i].get();
      if (i == 0 && c->kind != NodeKind::ModalLayer) {
        content = c;
      } else if (c->kind == NodeKind::ModalLayer) {
        modalLayers_.push_back(c);
      }
    }
  } else {
    content = root;
  }
  const bool dialogOpen = !modalLayers_.empty();
  if (content) {
    collectShortcuts(*content, shortcutControls_);
    coverLayers(*content);
    gtk_widget_set_can_focus(content->widget.get(), !dialogOpen);
    gtk_widget_set_can_target(content->widget.get(), !dialogOpen);
  }
  for (std::size_t i = 0; i < modalLayers_.size(); ++i) {
    const bool top = i + 1 == modalLayers_.size();
    gtk_widget_set_can_focus(modalLayers_[i]->widget.get(), top);
    gtk_widget_set_can_target(modalLayers_[i]->widget.get(), top);
  }
}

// Tab must not wander into a page that nobody can see.
void ModalFocus::coverLayers(Element& element) {
  if (element.kind == NodeKind::Stack) {
    std::size_t firstShown = 0;
    for (std::size_t i = element.children.size(); i-- > 0;) {
      if (coversAll(*element.children[i])) {
        firstShown = i;
        break;
      }
    }
    for (std::size_t i = 0; i < element.children.size(); ++i) {
      setInert(element.children[i]->widget.get(), i < firstShown);
    }
  }
  for (auto& child : element.children) coverLayers(*child);
}

void ModalFocus::moveFocus(Element* newLayer) {
  GtkRoot* root = GTK_ROOT(window_);
  if (Element* top = topModal()) {
    const bool newTop = layersBefore_.empty() || layersBefore_.back() != top->serial;
    if (newTop) {
      if (layersBefore_.empty()) g_set_weak_pointer(&focusBeforeDialog_, gtk_root_get_focus(root));
      if (Element* control = firstControl(*top)) gtk_widget_grab_focus(control->widget.get());
    }
    return;
  }
  if (!layersBefore_.empty()) {
    // The last dialog closed: focus goes back where it was.
    GtkWidget* previous = focusBeforeDialog_;
    g_clear_weak_pointer(&focusBeforeDialog_);
    if (previous && gtk_widget_get_root(previous) == root && gtk_widget_get_mapped(previous)) {
      gtk_widget_grab_focus(previous);
    }
  }
  if (newLayer) {
    // A layer with controls (a panel) appeared: its first control takes the
    // focus, away from the page beneath it.
    if (Element* control = firstControl(*newLayer)) gtk_widget_grab_focus(control->widget.get());
  }
  // The focused control went away with its layer, or sits under a layer that
  // now covers it: the keyboard must not be left with nothing, so focus goes
  // to the first thing that can take it, the page when it is shown.
  if (!focusUsable(gtk_root_get_focus(root))) gtk_widget_child_focus(GTK_WIDGET(window_), GTK_DIR_TAB_FORWARD);
}

bool ModalFocus::focusUsable(GtkWidget* focus) const {
  if (!focus || gtk_widget_get_root(focus) != GTK_ROOT(window_) || !gtk_widget_get_mapped(focus)) return false;
  for (GtkWidget* w = focus; w; w = gtk_widget_get_parent(w)) {
    if (!gtk_widget_get_can_focus(w) || !gtk_widget_get_sensitive(w)) return false;
  }
  return true;
}

}  // namespace vd::gtk
