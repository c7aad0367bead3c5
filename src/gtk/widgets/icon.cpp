#include "gtk/widgets/icon.h"

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "gobj/owned.h"
#include "gtk/resources.h"
#include "ui/svg_path.h"

using vd::gtk::Argb;

namespace {

const std::vector<vd::ui::PathOp>* iconPath(const char* name) {
  static std::map<std::string, std::vector<vd::ui::PathOp>, std::less<>> cache;
  if (!name || !*name) return nullptr;
  if (auto it = cache.find(name); it != cache.end()) return &it->second;
  vd::gtk::ensureResources();
  const std::string resource = std::string(vd::gtk::kResourcePrefix) + "/icons/" + name + ".svg";
  const vd::gobj::Owned<GBytes, g_bytes_unref> bytes(
      g_resources_lookup_data(resource.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr));
  if (!bytes) return nullptr;
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  auto ops = vd::ui::parseSvgPath(vd::ui::firstPathData(std::string_view(data, size)));
  return &cache.emplace(name, std::move(ops)).first->second;
}

}  // namespace

struct _VdIcon {
  GtkWidget parent_instance;
  const std::vector<vd::ui::PathOp>* path;
  Argb color;
  double size;
};

VD_DEFINE_WIDGET_TYPE(VdIcon, vd_icon, GTK_TYPE_WIDGET)

namespace {

void iconMeasure(GtkWidget* widget, GtkOrientation, int, int* minimum, int* natural, int* minB, int* natB) {
  *minimum = *natural = vd::gtk::px(VD_ICON(widget)->size);
  *minB = *natB = -1;
}

void iconSnapshot(GtkWidget* widget, GtkSnapshot* snapshot) {
  VdIcon* self = VD_ICON(widget);
  if (!self->path || self->size <= 0) return;
  const double w = gtk_widget_get_width(widget), h = gtk_widget_get_height(widget);
  // Centred in whatever row it was given: a column row spans the card's width.
  const double x = std::floor((w - self->size) / 2), y = std::floor((h - self->size) / 2);
  graphene_rect_t bounds = GRAPHENE_RECT_INIT(static_cast<float>(x), static_cast<float>(y),
                                              static_cast<float>(self->size), static_cast<float>(self->size));
  const vd::gobj::Owned<cairo_t, cairo_destroy> context(gtk_snapshot_append_cairo(snapshot, &bounds));
  cairo_t* cr = context.get();
  cairo_translate(cr, x, y);
  cairo_scale(cr, self->size / 24.0, self->size / 24.0);
  for (const auto& op : *self->path) {
    switch (op.kind) {
      case vd::ui::PathOp::Move: cairo_move_to(cr, op.x, op.y); break;
      case vd::ui::PathOp::Line: cairo_line_to(cr, op.x, op.y); break;
      case vd::ui::PathOp::Cubic: cairo_curve_to(cr, op.x1, op.y1, op.x2, op.y2, op.x, op.y); break;
      case vd::ui::PathOp::Close: cairo_close_path(cr); break;
    }
  }
  const GdkRGBA c = vd::gtk::toRgba(self->color);
  gdk_cairo_set_source_rgba(cr, &c);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  cairo_fill(cr);
}

}  // namespace

static void vd_icon_class_init(VdIconClass* klass) {
  GtkWidgetClass* widget = GTK_WIDGET_CLASS(klass);
  widget->measure = iconMeasure;
  widget->snapshot = iconSnapshot;
  gtk_widget_class_set_css_name(widget, "vd-icon");
  gtk_widget_class_set_accessible_role(widget, GTK_ACCESSIBLE_ROLE_PRESENTATION);
}

static void vd_icon_init(VdIcon* self) {
  self->path = nullptr;
  self->color = 0;
  self->size = 0;
  gtk_widget_set_can_target(GTK_WIDGET(self), FALSE);
}

namespace vd::gtk {

GtkWidget* iconNew(const char* name, double size, Argb color) {
  GtkWidget* w = GTK_WIDGET(g_object_new(VD_TYPE_ICON, nullptr));
  iconSet(VD_ICON(w), name, size, color);
  return w;
}

void iconSet(VdIcon* icon, const char* name, double size, Argb color) {
  const auto* path = iconPath(name);
  const bool resize = icon->size != size;
  if (icon->path == path && icon->color == color && !resize) return;
  icon->path = path;
  icon->color = color;
  icon->size = size;
  if (resize) gtk_widget_queue_resize(GTK_WIDGET(icon));
  gtk_widget_queue_draw(GTK_WIDGET(icon));
}

bool iconKnown(const char* name) { return iconPath(name) != nullptr && !iconPath(name)->empty(); }

}  // namespace vd::gtk
