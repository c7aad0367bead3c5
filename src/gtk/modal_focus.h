// Who may take input after a render, and where the keyboard goes. Only the
// top dialog takes input: under it nothing can be focused or clicked, so Tab
// stays inside it. An opaque layer over a whole stack hides what lies
// beneath it from the keyboard, the pointer and screen readers. A dialog or
// a layer with controls that appears takes the focus to its first control;
// when the last dialog closes, the focus goes back where it was.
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
  void coverLayers(Element& element);
  void moveFocus(Element* newLayer);
  bool focusUsable(GtkWidget* focus) const;

  GtkWindow* window_;  // borrowed: the renderer holds it
  std::vector<Element*> modalLayers_;
  std::vector<Element*> shortcutControls_;
  std::vector<std::uint64_t> layersBefore_;
  GtkWidget* focusBeforeDialog_ = nullptr;  // weak
};

}  // namespace vd::gtk
