// The MD3 snackbar: a message along the bottom, its actions, and an
// optional close button.
#include <gtk/gtk.h>

#include "gtk/components/components.h"
#include "gtk/style_sheet.h"
#include "gtk/widgets/bin.h"
#include "gtk/widgets/icon.h"
#include "gtk/widgets/paint.h"
#include "ui/metrics.h"

namespace vd::gtk::components {

using ui::Node;
namespace m = ui::metrics;

namespace {

struct SnackbarParts final : Parts {
  GtkWidget* label = nullptr;
  GtkWidget* close = nullptr;
};

class SnackbarComponent final : public Component {
 public:
  Holder holder() const override { return Holder::Box; }

  GtkWidget* create(Element& e, const Node&, const RenderContext&) const override {
    auto parts = std::make_unique<SnackbarParts>();
    // A status: screen readers read it without moving their focus.
    GtkWidget* w = GTK_WIDGET(g_object_new(VD_TYPE_BIN, "accessible-role", GTK_ACCESSIBLE_ROLE_STATUS, nullptr));
    // MD3: at the bottom, clear of the edges, hugging its content up to a
    // limit; on the start side and clear of the end-float button's corner,
    // so that a floating button there is never covered.
    gtk_widget_set_halign(w, GTK_ALIGN_START);
    gtk_widget_set_valign(w, GTK_ALIGN_END);
    gtk_widget_set_margin_start(w, px(m::kSnackbarMargin));
    gtk_widget_set_margin_bottom(w, px(m::kSnackbarMargin));
    gtk_widget_set_margin_end(w, px(m::kSnackbarEndMargin));
    binSetMaxWidth(VD_BIN(w), m::kSnackbarMaxWidth, true);
    binSetSolid(VD_BIN(w), true);
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, px(m::kSnackbarActionGap));
    GtkWidget* label = parts->label = gtk_label_new(nullptr);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_label_set_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
    gtk_widget_set_hexpand(label, TRUE);
    gtk_widget_set_valign(label, GTK_ALIGN_CENTER);
    gtk_widget_set_margin_top(label, px(m::kSnackbarTextPadding));
    gtk_widget_set_margin_bottom(label, px(m::kSnackbarTextPadding));
    gtk_widget_set_margin_end(label, px(m::kSnackbarTextGap));
    gtk_widget_add_css_class(label, "vd-snackbar-text");
    e.holder = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_set_valign(e.holder, GTK_ALIGN_CENTER);
    GtkWidget* close = parts->close = gtk_button_new();
    gtk_widget_add_css_class(close, "vd-snackbar-close");
    gtk_widget_set_valign(close, GTK_ALIGN_CENTER);
    gtk_button_set_child(GTK_BUTTON(close), iconNew("close", m::kFabIcon, 0));
    e.connect(close, "clicked", G_CALLBACK(pressElementOnClick));
    gtk_box_append(GTK_BOX(row), label);
    gtk_box_append(GTK_BOX(row), e.holder);
    gtk_box_append(GTK_BOX(row), close);
    binSetChild(VD_BIN(w), row);
    e.parts = std::move(parts);
    return w;
  }

  void apply(Element& e, const Node& n, const RenderContext& context) const override {
    auto& parts = e.partsAs<SnackbarParts>();
    gtk_label_set_text(GTK_LABEL(parts.label), n.text.c_str());
    setAccessibleLabel(e.widget.get(), n.text);
    gtk_widget_set_visible(parts.close, static_cast<bool>(n.onPressed));
    gtk_widget_set_tooltip_text(parts.close, n.secondaryText.empty() ? nullptr : n.secondaryText.c_str());
    setAccessibleLabel(parts.close, n.secondaryText);
    iconSet(VD_ICON(gtk_button_get_child(GTK_BUTTON(parts.close))), "close", m::kFabIcon,
            context.style->theme().scheme.inverseOnSurface);
  }
};

}  // namespace

const Component& snackbar() {
  static const SnackbarComponent c;
  return c;
}

}  // namespace vd::gtk::components
