// The MD3 alert dialog: title, content and the actions at the end.
#include <gtk/gtk.h>

#include "gtk/components/components.h"
#include "gtk/widgets/bin.h"
#include "gtk/widgets/paint.h"
#include "ui/metrics.h"

namespace vd::gtk::components {

using ui::Node;
namespace m = ui::metrics;

namespace {

struct DialogParts final : Parts {
  GtkWidget* title = nullptr;
  GtkWidget* content = nullptr;
};

class AlertDialogComponent final : public Component {
 public:
  Holder holder() const override { return Holder::Box; }

  GtkWidget* create(Element& e, const Node&, const RenderContext&) const override {
    auto parts = std::make_unique<DialogParts>();
    GtkWidget* w = GTK_WIDGET(g_object_new(VD_TYPE_BIN, "accessible-role", GTK_ACCESSIBLE_ROLE_ALERT_DIALOG, nullptr));
    // Its width limits include the padding, which the style sheet gives.
    binSetMaxWidth(VD_BIN(w), m::kDialogMaxWidth - 2 * m::kDialogPadding, true);
    binSetMinSize(VD_BIN(w), m::kDialogMinWidth - 2 * m::kDialogPadding, 0);
    binSetSolid(VD_BIN(w), true);
    gtk_widget_set_halign(w, GTK_ALIGN_CENTER);
    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, px(m::kDialogSectionGap));
    parts->title = gtk_label_new(nullptr);
    parts->content = gtk_label_new(nullptr);
    for (GtkWidget* l : {parts->title, parts->content}) {
      gtk_label_set_xalign(GTK_LABEL(l), 0);
      gtk_label_set_wrap(GTK_LABEL(l), TRUE);
      gtk_label_set_wrap_mode(GTK_LABEL(l), PANGO_WRAP_WORD_CHAR);
      gtk_label_set_max_width_chars(GTK_LABEL(l), 40);
    }
    gtk_widget_add_css_class(parts->title, "vd-dialog-title");
    gtk_widget_add_css_class(parts->content, "vd-dialog-content");
    e.holder = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, px(m::kDialogActionGap));
    gtk_widget_set_halign(e.holder, GTK_ALIGN_END);
    gtk_widget_set_margin_top(e.holder, px(m::kDialogActionsTop));
    gtk_box_append(GTK_BOX(column), parts->title);
    gtk_box_append(GTK_BOX(column), parts->content);
    gtk_box_append(GTK_BOX(column), e.holder);
    binSetChild(VD_BIN(w), column);
    e.parts = std::move(parts);
    return w;
  }

  void apply(Element& e, const Node& n, const RenderContext&) const override {
    auto& parts = e.partsAs<DialogParts>();
    gtk_label_set_text(GTK_LABEL(parts.title), n.text.c_str());
    gtk_label_set_text(GTK_LABEL(parts.content), n.secondaryText.c_str());
    gtk_accessible_update_property(GTK_ACCESSIBLE(e.widget.get()), GTK_ACCESSIBLE_PROPERTY_LABEL, n.text.c_str(),
                                   GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, n.secondaryText.c_str(),
                                   GTK_ACCESSIBLE_PROPERTY_MODAL, TRUE, -1);
  }
};

}  // namespace

const Component& alertDialog() {
  static const AlertDialogComponent c;
  return c;
}

}  // namespace vd::gtk::components
