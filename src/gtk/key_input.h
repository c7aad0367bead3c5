// The window's keys before any widget sees them: Escape dismisses the top
// dialog, a shortcut declared on a control presses it, Tab turns the focus
// rings on, and a key that the page passed back is not acted on twice.
#pragma once

#include <gtk/gtk.h>

#include "gobj/ref.h"
#include "gtk/modal_focus.h"
#include "ui/node.h"

namespace vd::gtk {

class KeyInput {
 public:
  KeyInput(GtkWindow* window, const ModalFocus& focus);
  ~KeyInput();
  KeyInput(const KeyInput&) = delete;
  KeyInput& operator=(const KeyInput&) = delete;

  // The shortcut that a key chord means: GDK's key named for the rule that
  // every host shares (ui/shortcut_keys.h).
  static ui::Shortcut shortcutFor(guint keyval, GdkModifierType state);

 private:
  static gboolean onKey(GtkEventControllerKey* controller, guint keyval, guint keycode, GdkModifierType state,
                        gpointer self);
  bool focusInPage() const;

  struct PageKey {
    guint keyval = 0;
    guint32 time = 0;
    friend bool operator==(const PageKey&, const PageKey&) = default;
  };

  GtkWindow* window_;  // borrowed: the renderer holds it
  const ModalFocus& focus_;
  gobj::Ref<GtkEventController> keys_;
  PageKey lastPageKey_;  // the last key press that went to the page
};

}  // namespace vd::gtk
