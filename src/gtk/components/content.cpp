// The kinds that show something of their own: icons, text and the two
// indeterminate progress indicators.
#include <gtk/gtk.h>

#include "gobj/owned.h"
#include "gtk/components/components.h"
#include "gtk/style_sheet.h"
#include "gtk/widgets/circular_progress.h"
#include "gtk/widgets/icon.h"
#include "gtk/widgets/linear_progress.h"
#include "ui/metrics.h"

namespace vd::gtk::components {

using ui::Node;

namespace {

using AttrList = gobj::Owned<PangoAttrList, pango_attr_list_unref>;

AttrList textAttributes(const Node& n) {
  AttrList attrs(pango_attr_list_new());
  if (n.size > 0) pango_attr_list_insert(attrs.get(), pango_attr_size_new_absolute(static_cast<int>(n.size * PANGO_SCALE)));
  if (n.fontWeight != 400) pango_attr_list_insert(attrs.get(), pango_attr_weight_new(static_cast<PangoWeight>(n.fontWeight)));
  if (n.lineHeight > 0) pango_attr_list_insert(attrs.get(), pango_attr_line_height_new(n.lineHeight));
  if (n.color != 0) {
    auto channel = [&](int shift) { return static_cast<guint16>(((n.color >> shift) & 0xFF) * 257); };
    pango_attr_list_insert(attrs.get(), pango_attr_foreground_new(channel(16), channel(8), channel(0)));
    if ((n.color >> 24) != 0xFF) pango_attr_list_insert(attrs.get(), pango_attr_foreground_alpha_new(channel(24)));
  }
  return attrs;
}

class IconComponent final : public Component {
 public:
  GtkWidget* create(Element&, const Node& n, const RenderContext&) const override {
    return iconNew(n.icon.c_str(), n.size, n.color);
  }
  void apply(Element& e, const Node& n, const RenderContext&) const override {
    iconSet(VD_ICON(e.widget.get()), n.icon.c_str(), n.size, n.color);
  }
};

class TextComponent final : public Component {
 public:
  GtkWidget* create(Element&, const Node&, const RenderContext&) const override {
    GtkWidget* w = gtk_label_new(nullptr);
    gtk_label_set_xalign(GTK_LABEL(w), 0);
    gtk_label_set_wrap_mode(GTK_LABEL(w), PANGO_WRAP_WORD_CHAR);
    return w;
  }
  void apply(Element& e, const Node& n, const RenderContext&) const override {
    GtkLabel* label = GTK_LABEL(e.widget.get());
    gtk_label_set_text(label, n.text.c_str());
    gtk_label_set_wrap(label, n.wrap);
    gtk_label_set_attributes(label, textAttributes(n).get());
  }
};

class CircularProgressComponent final : public Component {
 public:
  GtkWidget* create(Element&, const Node&, const RenderContext&) const override {
    GtkWidget* w = circularProgressNew(0, 0);
    setAccessibleLabel(w, "Loading");
    return w;
  }
  void apply(Element& e, const Node& n, const RenderContext& context) const override {
    const auto& scheme = context.style->theme().scheme;
    circularProgressSetColors(VD_CIRCULAR_PROGRESS(e.widget.get()), n.color ? n.color : scheme.primary, n.background);
  }
};

class LinearProgressComponent final : public Component {
 public:
  GtkWidget* create(Element&, const Node&, const RenderContext&) const override {
    GtkWidget* w = linearProgressNew(ui::metrics::kLinearHeight, 0, 0);
    setAccessibleLabel(w, "Loading");
    return w;
  }
  void apply(Element& e, const Node& n, const RenderContext& context) const override {
    const auto& scheme = context.style->theme().scheme;
    linearProgressSet(VD_LINEAR_PROGRESS(e.widget.get()), n.size > 0 ? n.size : ui::metrics::kLinearHeight,
                      n.color ? n.color : scheme.primary, n.background ? n.background : scheme.primaryContainer);
  }
};

}  // namespace

const Component& icon() {
  static const IconComponent c;
  return c;
}
const Component& text() {
  static const TextComponent c;
  return c;
}
const Component& circularProgress() {
  static const CircularProgressComponent c;
  return c;
}
const Component& linearProgress() {
  static const LinearProgressComponent c;
  return c;
}

}  // namespace vd::gtk::components
