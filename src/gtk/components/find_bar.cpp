// The MD3 find bar: a search field floating at the top end corner of the
// page, with the match count, previous and next arrows and a close button.
// The workspace decides what it says; this only shows it and hands on what
// the user types and presses.
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

#include "gtk/components/components.h"
#include "gtk/renderer.h"
#include "gtk/style_sheet.h"
#include "gtk/widgets/bin.h"
#include "gtk/widgets/icon.h"
#include "gtk/widgets/paint.h"
#include "ui/metrics.h"

namespace vd::gtk::components {

using ui::Node;
namespace m = ui::metrics;

namespace {

struct FindBarParts final : Parts {
  GtkWidget* entry = nullptr;
  GtkWidget* count = nullptr;
  GtkWidget* previous = nullptr;
  GtkWidget* next = nullptr;
  GtkWidget* close = nullptr;
  GtkWindow* window = nullptr;  // borrowed: the renderer holds it
  std::function<void(const std::string&)> onTextChanged;
  std::function<void(ui::Shortcut)> onShortcut;
  std::string label;
  bool open = false;
};

GtkWidget* iconButton(const char* iconName, const char* name) {
  GtkWidget* button = gtk_button_new();
  gtk_widget_add_css_class(button, "vd-find-bar-button");
  gtk_widget_set_valign(button, GTK_ALIGN_CENTER);
  // A click leaves the keyboard in the field, so that typing goes on there.
  gtk_widget_set_focus_on_click(button, FALSE);
  gtk_button_set_child(GTK_BUTTON(button), iconNew(iconName, m::kFindButtonIcon, 0));
  gtk_widget_set_tooltip_text(button, name);
  setAccessibleLabel(button, name);
  return button;
}

void shortcut(Element& e, ui::Shortcut key) {
  // A copy: the call may lead to a render that replaces the callback.
  auto action = e.partsAs<FindBarParts>().onShortcut;
  if (action) action(key);
}

void onSearchChanged(GtkSearchEntry* entry, gpointer data) {
  auto& e = *static_cast<Element*>(data);
  auto action = e.partsAs<FindBarParts>().onTextChanged;
  if (action) action(gtk_editable_get_text(GTK_EDITABLE(entry)));
}

void onActivate(GtkSearchEntry*, gpointer data) { shortcut(*static_cast<Element*>(data), ui::Shortcut::findNext); }
void onPrevious(GtkButton*, gpointer data) { shortcut(*static_cast<Element*>(data), ui::Shortcut::findPrevious); }
void onNext(GtkButton*, gpointer data) { shortcut(*static_cast<Element*>(data), ui::Shortcut::findNext); }
void onStopSearch(GtkSearchEntry*, gpointer data) { static_cast<Element*>(data)->press(); }

// Shift+Enter goes back, as in a browser's find bar; the field's own
// "activate" only knows Enter.
gboolean onEntryKey(GtkEventControllerKey*, guint keyval, guint, GdkModifierType state, gpointer data) {
  const bool enter = keyval == GDK_KEY_Return || keyval == GDK_KEY_KP_Enter || keyval == GDK_KEY_ISO_Enter;
  if (!enter || (state & GDK_SHIFT_MASK) == 0) return FALSE;
  shortcut(*static_cast<Element*>(data), ui::Shortcut::findPrevious);
  return TRUE;
}

bool holdsFocus(GtkWindow* window, GtkWidget* bar) {
  for (GtkWidget* w = window ? gtk_root_get_focus(GTK_ROOT(window)) : nullptr; w; w = gtk_widget_get_parent(w)) {
    if (w == bar) return true;
  }
  return false;
}

// The keyboard goes back to the page the bar was searching.
void focusPage(GtkWindow* window) {
  GtkWidget* surface = findByClass(GTK_WIDGET(window), kindClass(ui::NodeKind::WebViewSurface));
  GtkWidget* page = surface ? binGetChild(VD_BIN(surface)) : nullptr;
  if (page) gtk_widget_grab_focus(page);
}

void focusField(const FindBarParts& parts) {
  gtk_widget_grab_focus(parts.entry);
  gtk_editable_select_region(GTK_EDITABLE(parts.entry), 0, -1);
}

class FindBarComponent final : public Component {
 public:
  bool isControl() const override { return true; }

  GtkWidget* create(Element& e, const Node&, const RenderContext& context) const override {
    auto parts = std::make_unique<FindBarParts>();
    parts->window = context.window;
    GtkWidget* w = binNew(nullptr);
    binSetSolid(VD_BIN(w), true);
    // MD3: floating at the top end corner, clear of the progress bar.
    gtk_widget_set_halign(w, GTK_ALIGN_END);
    gtk_widget_set_valign(w, GTK_ALIGN_START);
    gtk_widget_set_margin_top(w, px(m::kFindBarMarginTop));
    gtk_widget_set_margin_end(w, px(m::kFindBarMarginSide));
    gtk_widget_set_margin_start(w, px(m::kFindBarMarginSide));
    gtk_widget_set_visible(w, FALSE);

    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    GtkWidget* entry = parts->entry = gtk_search_entry_new();
    gtk_widget_add_css_class(entry, "vd-find-bar-field");
    gtk_widget_set_hexpand(entry, TRUE);
    gtk_widget_set_valign(entry, GTK_ALIGN_CENTER);
    gtk_editable_set_width_chars(GTK_EDITABLE(entry), 22);
    // Every key counts at once, as in a browser's find bar.
    gtk_search_entry_set_search_delay(GTK_SEARCH_ENTRY(entry), 0);
    e.connect(entry, "search-changed", G_CALLBACK(onSearchChanged));
    e.connect(entry, "activate", G_CALLBACK(onActivate));
    e.connect(entry, "stop-search", G_CALLBACK(onStopSearch));
    GtkEventController* keys = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    e.connect(keys, "key-pressed", G_CALLBACK(onEntryKey));
    gtk_widget_add_controller(entry, keys);

    // A status: screen readers read a new count without leaving the field.
    GtkWidget* count = parts->count =
        GTK_WIDGET(g_object_new(GTK_TYPE_LABEL, "accessible-role", GTK_ACCESSIBLE_ROLE_STATUS, nullptr));
    gtk_widget_add_css_class(count, "vd-find-bar-count");
    gtk_widget_set_valign(count, GTK_ALIGN_CENTER);
    gtk_widget_set_margin_start(count, px(m::kFindCountMarginStart));
    gtk_widget_set_margin_end(count, px(m::kFindCountMarginEnd));

    parts->previous = iconButton("keyboard_arrow_up", "Previous match");
    parts->next = iconButton("keyboard_arrow_down", "Next match");
    parts->close = iconButton("close", "Close find bar");
    e.connect(parts->previous, "clicked", G_CALLBACK(onPrevious));
    e.connect(parts->next, "clicked", G_CALLBACK(onNext));
    e.connect(parts->close, "clicked", G_CALLBACK(pressElementOnClick));

    gtk_box_append(GTK_BOX(row), entry);
    gtk_box_append(GTK_BOX(row), count);
    gtk_box_append(GTK_BOX(row), parts->previous);
    gtk_box_append(GTK_BOX(row), parts->next);
    gtk_box_append(GTK_BOX(row), parts->close);
    binSetChild(VD_BIN(w), row);
    e.parts = std::move(parts);
    return w;
  }

  void apply(Element& e, const Node& n, const RenderContext& context) const override {
    auto& parts = e.partsAs<FindBarParts>();
    gtk_label_set_text(GTK_LABEL(parts.count), n.secondaryText.c_str());
    gtk_widget_set_visible(parts.count, !n.secondaryText.empty());
    setAccessibleLabel(parts.count, n.secondaryText);
    gtk_accessible_update_property(GTK_ACCESSIBLE(parts.entry), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION,
                                   n.secondaryText.c_str(), -1);
    const Argb iconColor = context.style->theme().scheme.onSurfaceVariant;
    iconSet(VD_ICON(gtk_button_get_child(GTK_BUTTON(parts.previous))), "keyboard_arrow_up", m::kFindButtonIcon,
            iconColor);
    iconSet(VD_ICON(gtk_button_get_child(GTK_BUTTON(parts.next))), "keyboard_arrow_down", m::kFindButtonIcon,
            iconColor);
    iconSet(VD_ICON(gtk_button_get_child(GTK_BUTTON(parts.close))), "close", m::kFindButtonIcon, iconColor);
    // Without a search there is nowhere to go.
    const bool matches = n.secondaryText != "" && n.secondaryText != "No results";
    gtk_widget_set_sensitive(parts.previous, matches);
    gtk_widget_set_sensitive(parts.next, matches);

    if (n.expand == parts.open) return;
    parts.open = n.expand;
    if (parts.open) {
      // The field shows the last search again, selected, so that typing
      // replaces it. Only on opening: while open the field is the source,
      // and a render must never undo a key typed since.
      if (n.text != gtk_editable_get_text(GTK_EDITABLE(parts.entry))) {
        gtk_editable_set_text(GTK_EDITABLE(parts.entry), n.text.c_str());
      }
      gtk_widget_set_visible(e.widget.get(), TRUE);
      focusField(parts);
    } else {
      const bool hadFocus = holdsFocus(parts.window, e.widget.get());
      gtk_widget_set_visible(e.widget.get(), FALSE);
      if (hadFocus) focusPage(parts.window);
    }
  }

  void refresh(Element& e, const Node& n, const RenderContext&) const override {
    auto& parts = e.partsAs<FindBarParts>();
    parts.onTextChanged = n.onTextChanged;
    parts.onShortcut = n.onShortcut;
    if (parts.label != n.label) {
      parts.label = n.label;
      setAccessibleLabel(parts.entry, n.label);
      g_object_set(parts.entry, "placeholder-text", n.label.c_str(), nullptr);
    }
  }
};

}  // namespace

const Component& findBar() {
  static const FindBarComponent c;
  return c;
}

void findBarShortcut(Element& e, ui::Shortcut key) {
  auto& parts = e.partsAs<FindBarParts>();
  // Ctrl+F in an open bar takes the keyboard back to its field.
  if (parts.open && key == ui::Shortcut::find) focusField(parts);
  shortcut(e, key);
}

}  // namespace vd::gtk::components
