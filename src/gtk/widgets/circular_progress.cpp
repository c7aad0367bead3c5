#include "gtk/widgets/circular_progress.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "gobj/owned.h"
#include "gtk/widgets/animation.h"
#include "gtk/widgets/paint.h"
#include "ui/metrics.h"
#include "ui/progress_motion.h"

using vd::gtk::Animation;
using vd::gtk::Argb;
using vd::gtk::elapsedSeconds;
using vd::gtk::startTicking;
using vd::gtk::stopTicking;

struct _VdCircularProgress {
  GtkWidget parent_instance;
  Animation animation;
  Argb color;
  Argb track;
};

VD_DEFINE_WIDGET_TYPE(VdCircularProgress, vd_circular_progress, GTK_TYPE_WIDGET)

namespace {

using vd::ui::metrics::kCircularSize;
using vd::ui::metrics::kCircularStroke;

void circularMeasure(GtkWidget*, GtkOrientation, int, int* minimum, int* natural, int* minB, int* natB) {
  *minimum = *natural = static_cast<int>(kCircularSize);
  *minB = *natB = -1;
}

void circularSnapshot(GtkWidget* widget, GtkSnapshot* snapshot) {
  auto* self = VD_CIRCULAR_PROGRESS(widget);
  const double w = gtk_widget_get_width(widget), h = gtk_widget_get_height(widget);
  const double d = std::min({w, h, kCircularSize});
  const double r = (d - kCircularStroke) / 2;
  const double cx = w / 2, cy = h / 2;
  const auto [start, sweep] = vd::ui::spinnerArc(elapsedSeconds(widget, self->animation));

  graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(w), static_cast<float>(h));
  const vd::gobj::Owned<cairo_t, cairo_destroy> context(gtk_snapshot_append_cairo(snapshot, &bounds));
  cairo_t* cr = context.get();
  cairo_set_line_width(cr, kCircularStroke);
  if ((self->track >> 24) != 0) {
    const GdkRGBA tc = vd::gtk::toRgba(self->track);
    gdk_cairo_set_source_rgba(cr, &tc);
    cairo_arc(cr, cx, cy, r, 0, 2 * std::numbers::pi);
    cairo_stroke(cr);
  }
  const GdkRGBA c = vd::gtk::toRgba(self->color);
  gdk_cairo_set_source_rgba(cr, &c);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_arc(cr, cx, cy, r, start, start + sweep);
  cairo_stroke(cr);
}

void circularMap(GtkWidget* widget) {
  GTK_WIDGET_CLASS(vd_circular_progress_parent_class)->map(widget);
  startTicking(widget, VD_CIRCULAR_PROGRESS(widget)->animation);
}

void circularUnmap(GtkWidget* widget) {
  stopTicking(widget, VD_CIRCULAR_PROGRESS(widget)->animation);
  GTK_WIDGET_CLASS(vd_circular_progress_parent_class)->unmap(widget);
}

}  // namespace

static void vd_circular_progress_class_init(VdCircularProgressClass* klass) {
  GtkWidgetClass* widget = GTK_WIDGET_CLASS(klass);
  widget->measure = circularMeasure;
  widget->snapshot = circularSnapshot;
  widget->map = circularMap;
  widget->unmap = circularUnmap;
  gtk_widget_class_set_css_name(widget, "vd-circular-progress");
  gtk_widget_class_set_accessible_role(widget, GTK_ACCESSIBLE_ROLE_PROGRESS_BAR);
}

static void vd_circular_progress_init(VdCircularProgress* self) {
  self->animation = {};
  self->color = 0;
  self->track = 0;
}

namespace vd::gtk {

GtkWidget* circularProgressNew(Argb color, Argb track) {
  GtkWidget* w = GTK_WIDGET(g_object_new(VD_TYPE_CIRCULAR_PROGRESS, nullptr));
  circularProgressSetColors(VD_CIRCULAR_PROGRESS(w), color, track);
  gtk_widget_set_can_target(w, FALSE);
  return w;
}

void circularProgressSetColors(VdCircularProgress* p, Argb color, Argb track) {
  if (p->color == color && p->track == track) return;
  p->color = color;
  p->track = track;
  gtk_widget_queue_draw(GTK_WIDGET(p));
}

}  // namespace vd::gtk
