#include "gtk/widgets/linear_progress.h"

#include <algorithm>

#include "gtk/widgets/animation.h"
#include "gtk/widgets/paint.h"
#include "ui/progress_motion.h"

using vd::gtk::Animation;
using vd::gtk::Argb;
using vd::gtk::elapsedSeconds;
using vd::gtk::startTicking;
using vd::gtk::stopTicking;

struct _VdLinearProgress {
  GtkWidget parent_instance;
  Animation animation;
  double height;
  Argb color;
  Argb track;
};

VD_DEFINE_WIDGET_TYPE(VdLinearProgress, vd_linear_progress, GTK_TYPE_WIDGET)

namespace {

void linearMeasure(GtkWidget* widget, GtkOrientation orientation, int, int* minimum, int* natural, int* minB,
                   int* natB) {
  auto* self = VD_LINEAR_PROGRESS(widget);
  *minimum = *natural = orientation == GTK_ORIENTATION_VERTICAL ? vd::gtk::px(self->height) : 0;
  *minB = *natB = -1;
}

void linearSnapshot(GtkWidget* widget, GtkSnapshot* snapshot) {
  auto* self = VD_LINEAR_PROGRESS(widget);
  const float w = static_cast<float>(gtk_widget_get_width(widget));
  const float h = static_cast<float>(gtk_widget_get_height(widget));
  const GdkRGBA track = vd::gtk::toRgba(self->track);
  graphene_rect_t all = GRAPHENE_RECT_INIT(0, 0, w, h);
  gtk_snapshot_append_color(snapshot, &track, &all);
  const auto bars = vd::ui::linearBars(elapsedSeconds(widget, self->animation));
  const GdkRGBA bar = vd::gtk::toRgba(self->color);
  auto drawBar = [&](double from, double to) {
    if (to <= from) return;
    graphene_rect_t r = GRAPHENE_RECT_INIT(static_cast<float>(from * static_cast<double>(w)), 0,
                                          static_cast<float>((to - from) * static_cast<double>(w)), h);
    gtk_snapshot_append_color(snapshot, &bar, &r);
  };
  drawBar(bars.first.tail, bars.first.head);
  drawBar(bars.second.tail, bars.second.head);
}

void linearMap(GtkWidget* widget) {
  GTK_WIDGET_CLASS(vd_linear_progress_parent_class)->map(widget);
  startTicking(widget, VD_LINEAR_PROGRESS(widget)->animation);
}

void linearUnmap(GtkWidget* widget) {
  stopTicking(widget, VD_LINEAR_PROGRESS(widget)->animation);
  GTK_WIDGET_CLASS(vd_linear_progress_parent_class)->unmap(widget);
}

}  // namespace

static void vd_linear_progress_class_init(VdLinearProgressClass* klass) {
  GtkWidgetClass* widget = GTK_WIDGET_CLASS(klass);
  widget->measure = linearMeasure;
  widget->snapshot = linearSnapshot;
  widget->map = linearMap;
  widget->unmap = linearUnmap;
  gtk_widget_class_set_css_name(widget, "vd-linear-progress");
  gtk_widget_class_set_accessible_role(widget, GTK_ACCESSIBLE_ROLE_PROGRESS_BAR);
}

static void vd_linear_progress_init(VdLinearProgress* self) {
  self->animation = {};
  self->height = 0;
  self->color = 0;
  self->track = 0;
}

namespace vd::gtk {

GtkWidget* linearProgressNew(double height, Argb color, Argb track) {
  GtkWidget* w = GTK_WIDGET(g_object_new(VD_TYPE_LINEAR_PROGRESS, nullptr));
  linearProgressSet(VD_LINEAR_PROGRESS(w), height, color, track);
  gtk_widget_set_can_target(w, FALSE);
  return w;
}

void linearProgressSet(VdLinearProgress* p, double height, Argb color, Argb track) {
  if (p->height == height && p->color == color && p->track == track) return;
  const bool resize = p->height != height;
  p->height = height;
  p->color = color;
  p->track = track;
  if (resize) gtk_widget_queue_resize(GTK_WIDGET(p));
  gtk_widget_queue_draw(GTK_WIDGET(p));
}

}  // namespace vd::gtk
