// GTK's own buttons in the four MD3 styles. The theme's sheet styles them by
// kind; colours that a node carries become classes with rules of their own.
#include <gtk/gtk.h>

#include <cstdio>
#include <string>
#include <vector>

#include "gtk/components/components.h"
#include "gtk/style_sheet.h"
#include "gtk/theme_css.h"
#include "gtk/widgets/icon.h"
#include "gtk/widgets/paint.h"
#include "ui/metrics.h"

namespace vd::gtk::components {

using ui::Node;
using ui::NodeKind;
namespace m = ui::metrics;

namespace {

struct ButtonParts final : Parts {
  GtkWidget* label = nullptr;  // none on a floating action button
  GtkWidget* glyph = nullptr;
  std::vector<std::string> nodeClasses;
};

std::string hexKey(Argb c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08x", c);
  return buf;
}

class ButtonComponent final : public Component {
 public:
  explicit ButtonComponent(NodeKind kind) : kind_(kind) {}

  bool isControl() const override { return true; }

  GtkWidget* create(Element& e, const Node&, const RenderContext&) const override {
    auto parts = std::make_unique<ButtonParts>();
    GtkWidget* w = gtk_button_new();
    GtkWidget* content = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, px(m::kButtonIconGap));
    gtk_widget_set_halign(content, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(content, GTK_ALIGN_CENTER);
    parts->glyph = iconNew(nullptr, glyphSize(), 0);
    gtk_box_append(GTK_BOX(content), parts->glyph);
    if (kind_ != NodeKind::SmallFab) {
      parts->label = gtk_label_new(nullptr);
      gtk_box_append(GTK_BOX(content), parts->label);
    } else {
      gtk_widget_set_halign(w, GTK_ALIGN_END);
      gtk_widget_set_valign(w, GTK_ALIGN_END);
      // The standard end-float inset of a floating action button.
      gtk_widget_set_margin_end(w, px(m::kFabInset));
      gtk_widget_set_margin_bottom(w, px(m::kFabInset));
    }
    gtk_button_set_child(GTK_BUTTON(w), content);
    e.parts = std::move(parts);
    e.connect(w, "clicked", G_CALLBACK(pressElementOnClick));
    return w;
  }

  void apply(Element& e, const Node& n, const RenderContext& context) const override {
    auto& parts = e.partsAs<ButtonParts>();
    StyleSheet& style = *context.style;
    const auto& scheme = style.theme().scheme;
    GtkWidget* w = e.widget.get();
    const bool enabled = static_cast<bool>(n.onPressed);
    gtk_widget_set_sensitive(w, enabled);
    if (parts.label) gtk_label_set_text(GTK_LABEL(parts.label), n.text.c_str());
    setAccessibleLabel(w, n.text);
    if (kind_ == NodeKind::SmallFab) gtk_widget_set_tooltip_text(w, n.text.empty() ? nullptr : n.text.c_str());
    if (n.expand) {
      gtk_widget_set_hexpand(w, TRUE);
      gtk_widget_set_halign(w, GTK_ALIGN_FILL);
    }

    for (const auto& cls : parts.nodeClasses) gtk_widget_remove_css_class(w, cls.c_str());
    parts.nodeClasses.clear();
    Argb glyphColor = 0;
    const Argb disabled = withOpacity(scheme.onSurface, m::kDisabledContentOpacity);
    switch (kind_) {
      case NodeKind::FilledButton:
        glyphColor = enabled ? scheme.onPrimary : disabled;
        break;
      case NodeKind::TextButton:
        glyphColor = enabled ? scheme.primary : disabled;
        break;
      case NodeKind::OutlinedButton: {
        const Argb fg = n.color ? n.color : scheme.primary;
        const Argb border = n.borderColor ? n.borderColor : scheme.outline;
        const double width = n.borderWidth > 0 ? n.borderWidth : 1;
        glyphColor = enabled ? fg : disabled;
        parts.nodeClasses.push_back(style.buttonClass("fg", hexKey(fg), "color: " + cssColor(fg) + ";"));
        char wbuf[32];
        std::snprintf(wbuf, sizeof wbuf, "%gpx", width);
        std::string key = hexKey(border) + "-" + std::to_string(static_cast<int>(width * 100));
        parts.nodeClasses.push_back(
            style.buttonClass("outline", key, std::string("border: ") + wbuf + " solid " + cssColor(border) + ";"));
        break;
      }
      case NodeKind::SmallFab: {
        glyphColor = n.color ? n.color : scheme.primary;
        const Argb bg = n.background ? n.background : scheme.primaryContainer;
        parts.nodeClasses.push_back(style.buttonClass("bg", hexKey(bg), "background-color: " + cssColor(bg) + ";"));
        break;
      }
      default:
        break;
    }
    for (const auto& cls : parts.nodeClasses) gtk_widget_add_css_class(w, cls.c_str());
    iconSet(VD_ICON(parts.glyph), n.icon.c_str(), glyphSize(), glyphColor);
    gtk_widget_set_visible(parts.glyph, !n.icon.empty());
  }

 private:
  double glyphSize() const { return kind_ == NodeKind::SmallFab ? m::kFabIcon : m::kButtonIcon; }
  NodeKind kind_;
};

}  // namespace

const Component& button(NodeKind kind) {
  static const ButtonComponent filled(NodeKind::FilledButton), outlined(NodeKind::OutlinedButton),
      textButton(NodeKind::TextButton), fab(NodeKind::SmallFab);
  switch (kind) {
    case NodeKind::OutlinedButton: return outlined;
    case NodeKind::TextButton: return textButton;
    case NodeKind::SmallFab: return fab;
    default: return filled;
  }
}

}  // namespace vd::gtk::components
