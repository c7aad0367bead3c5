#include "gtk/key_input.h"

#include "gtk/component.h"
#include "gtk/components/components.h"
#include "ui/shortcut_keys.h"

namespace vd::gtk {

KeyInput::KeyInput(GtkWindow* window, const ModalFocus& focus)
    : window_(window), focus_(focus), keys_(gobj::retain(gtk_event_controller_key_new())) {
  gtk_event_controller_set_propagation_phase(keys_.get(), GTK_PHASE_CAPTURE);
  g_signal_connect(keys_.get(), "key-pressed", G_CALLBACK(onKey), this);
  // The window takes the controller's first reference; ours keeps it past
  // the window's end.
  gtk_widget_add_controller(GTK_WIDGET(window_), keys_.get());
}

KeyInput::~KeyInput() {
  g_signal_handlers_disconnect_by_data(keys_.get(), this);
  if (gtk_event_controller_get_widget(keys_.get()) == GTK_WIDGET(window_)) {
    gtk_widget_remove_controller(GTK_WIDGET(window_), keys_.get());
  }
}

ui::Shortcut KeyInput::shortcutFor(guint keyval, GdkModifierType state) {
  ui::Key key = ui::Key::other;
  switch (keyval) {
    case GDK_KEY_f: case GDK_KEY_F: key = ui::Key::f; break;
    case GDK_KEY_g: case GDK_KEY_G: key = ui::Key::g; break;
    case GDK_KEY_F3: key = ui::Key::f3; break;
    case GDK_KEY_Left: case GDK_KEY_KP_Left: key = ui::Key::left; break;
    default: break;
  }
  const ui::KeyModifiers modifiers{(state & GDK_CONTROL_MASK) != 0, (state & GDK_SHIFT_MASK) != 0,
                                   (state & GDK_ALT_MASK) != 0, (state & GDK_SUPER_MASK) != 0};
  return ui::shortcutFor({key, modifiers});
}

gboolean KeyInput::onKey(GtkEventControllerKey* controller, guint keyval, guint, GdkModifierType state,
                         gpointer data) {
  auto* self = static_cast<KeyInput*>(data);
  // A key that the page did not use comes back to the window from the
  // engine, after the page may already have handed the focus on (Tab past
  // its last element). Acting on it again would move the focus a second
  // step, past the control that just got it.
  GdkEvent* event = gtk_event_controller_get_current_event(GTK_EVENT_CONTROLLER(controller));
  const PageKey key{keyval, event ? gdk_event_get_time(event) : 0u};
  const bool inPage = self->focusInPage();
  if (!inPage && key.time != 0 && key == self->lastPageKey_) return TRUE;
  self->lastPageKey_ = inPage ? key : PageKey{};
  // GTK turns the focus rings on when it handles Tab itself; a Tab that the
  // page takes and passes on out of the page never reaches that handler.
  if (keyval == GDK_KEY_Tab || keyval == GDK_KEY_ISO_Left_Tab || keyval == GDK_KEY_KP_Tab) {
    gtk_window_set_focus_visible(self->window_, TRUE);
  }
  Element* modal = self->focus_.topModal();
  if (keyval == GDK_KEY_Escape && modal) {
    modal->press();
    return TRUE;
  }
  const ui::Shortcut shortcut = shortcutFor(keyval, state);
  if (shortcut == ui::Shortcut::none || modal) return FALSE;
  for (Element* control : self->focus_.shortcutControls()) {
    if (control->kind == ui::NodeKind::FindBar) {
      if (shortcut != ui::Shortcut::find && shortcut != ui::Shortcut::findNext &&
          shortcut != ui::Shortcut::findPrevious) {
        continue;
      }
      components::findBarShortcut(*control, shortcut);
      return TRUE;
    }
    if (control->shortcut != shortcut || !gtk_widget_get_sensitive(control->widget.get())) continue;
    // GtkButton's own activation waits for a key release or a timeout; the
    // shortcut acts at once, as a click does.
    g_signal_emit_by_name(control->widget.get(), "clicked");
    return TRUE;
  }
  return FALSE;
}

bool KeyInput::focusInPage() const {
  for (GtkWidget* w = gtk_root_get_focus(GTK_ROOT(window_)); w; w = gtk_widget_get_parent(w)) {
    if (gtk_widget_has_css_class(w, kindClass(ui::NodeKind::WebViewSurface))) return true;
  }
  return false;
}

}  // namespace vd::gtk
