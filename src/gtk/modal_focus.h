// Carries out the window's layer rules (ui/layer_rules.h) with GTK after
// each render: makes what lies under a dialog or an opaque layer inert, and
// moves the keyboard into a new dialog or panel and back where it was.
// Which layers and which focus moves is the rules' to say; here are only
// GTK's means (can-focus, can-target, hidden for screen readers, a weak
// pointer to the control to go back to).
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <vector>

#include "gtk/element.h"
#include "gtk/reconciler.h"

namespace vd::gtk {

class ModalFocus {
 public:
  explicit ModalFocus(GtkWindow* window);
  ~ModalFocus();
  ModalFocus(const ModalFocus&) = delete;
  ModalFocus& operator=(const ModalFocus&) = delete;

  // Before the tree changes: remembers which dialog was on top.
  void beforeRender();
  // After: makes covered layers inert and moves the focus. `created` are
  // the elements the render made.
  void afterRender(Element* root, const std::vector<Reconciler::Created>& created);

  // The dialog layer that takes input, or null while none is open.
  Element* topModal() const noexcept { return modalLayers_.empty() ? nullptr : modalLayers_.back(); }
  // The controls of the content (not of dialogs) that declare a shortcut.
  const std::vector<Element*>& shortcutControls() const noexcept { return shortcutControls_; }

 private:
  void arrange(Element* root);
  void moveFocus(Element* newLayer);
  bool focusUsable(GtkWidget* focus) const;

  GtkWindow* window_;  // borrowed: the renderer holds it
  std::vector<Element*> modalLayers_;
  std::vector<Element*> shortcutControls_;
  std::vector<std::uint64_t> layersBefore_;
  GtkWidget* focusBeforeDialog_ = nullptr;  // weak
};

}  // namespace vd::gtk
