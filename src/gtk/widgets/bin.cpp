#include "gtk/widgets/bin.h"

#include <algorithm>
#include <utility>

#include "ui/metrics.h"

using vd::gtk::Argb;
using vd::gtk::BinInsets;
using vd::gtk::Placement;
using vd::gtk::Surface;

struct _VdBin {
  GtkWidget parent_instance;
  GtkWidget* child;
  Placement placement;
  BinInsets padding;
  double maxWidth;
  double minWidth;
  double minHeight;
  Surface surface;
  bool solid;
  bool hug;
  bool focusBoundary;
  bool pageRing;  // the child got the focus from the keyboard and shows nothing focused yet
  vd::gtk::Argb ringColor;
};

VD_DEFINE_WIDGET_TYPE(VdBin, vd_bin, GTK_TYPE_WIDGET)

namespace {

bool childShown(VdBin* self) { return self->child && gtk_widget_get_visible(self->child); }

void binMeasure(GtkWidget* widget, GtkOrientation orientation, int forSize, int* minimum, int* natural,
                int* minimumBaseline, int* naturalBaseline) {
  VdBin* self = VD_BIN(widget);
  const int padH = vd::gtk::px(self->padding.left) + vd::gtk::px(self->padding.right);
  const int padV = vd::gtk::px(self->padding.top) + vd::gtk::px(self->padding.bottom);
  int cmin = 0, cnat = 0;
  if (childShown(self)) {
    if (orientation == GTK_ORIENTATION_HORIZONTAL) {
      const int childFor = forSize < 0 ? -1 : std::max(0, forSize - padV);
      gtk_widget_measure(self->child, orientation, childFor, &cmin, &cnat, nullptr, nullptr);
      // A width limit asks for all the width it may have, so that a centred
      // card is exactly as wide as its limit wherever the window allows it.
      if (self->maxWidth > 0) {
        const int limit = vd::gtk::px(self->maxWidth);
        cnat = self->hug ? std::max(cmin, std::min(cnat, limit)) : std::max(cmin, limit);
      }
    } else {
      int childFor = forSize < 0 ? -1 : std::max(0, forSize - padH);
      if (self->maxWidth > 0) {
        int wmin = 0;
        gtk_widget_measure(self->child, GTK_ORIENTATION_HORIZONTAL, -1, &wmin, nullptr, nullptr, nullptr);
        const int limit = std::max(wmin, vd::gtk::px(self->maxWidth));
        childFor = childFor < 0 ? limit : std::min(childFor, limit);
      }
      gtk_widget_measure(self->child, orientation, childFor, &cmin, &cnat, nullptr, nullptr);
    }
  }
  const bool horizontal = orientation == GTK_ORIENTATION_HORIZONTAL;
  const int pad = horizontal ? padH : padV;
  const int floor = vd::gtk::px(horizontal ? self->minWidth : self->minHeight);
  *minimum = std::max(floor, cmin + pad);
  *natural = std::max(*minimum, cnat + pad);
  *minimumBaseline = -1;
  *naturalBaseline = -1;
}

GtkSizeRequestMode binRequestMode(GtkWidget* widget) {
  VdBin* self = VD_BIN(widget);
  return self->child ? gtk_widget_get_request_mode(self->child) : GTK_SIZE_REQUEST_CONSTANT_SIZE;
}

void binAllocate(GtkWidget* widget, int width, int height, int /*baseline*/) {
  VdBin* self = VD_BIN(widget);
  if (!childShown(self)) return;
  int x = vd::gtk::px(self->padding.left);
  int y = vd::gtk::px(self->padding.top);
  int w = std::max(0, width - x - vd::gtk::px(self->padding.right));
  int h = std::max(0, height - y - vd::gtk::px(self->padding.bottom));
  if (self->maxWidth > 0 && w > vd::gtk::px(self->maxWidth)) {
    const int limit = vd::gtk::px(self->maxWidth);
    x += (w - limit) / 2;
    w = limit;
  }
  GtkAllocation a{x, y, w, h};
  if (self->placement != Placement::Fill) {
    int wmin = 0, wnat = 0;
    if (self->placement == Placement::Center) {
      gtk_widget_measure(self->child, GTK_ORIENTATION_HORIZONTAL, -1, &wmin, &wnat, nullptr, nullptr);
      a.width = std::max(wmin, std::min(wnat, w));
    }
    int hmin = 0, hnat = 0;
    gtk_widget_measure(self->child, GTK_ORIENTATION_VERTICAL, a.width, &hmin, &hnat, nullptr, nullptr);
    a.height = std::max(hmin, std::min(hnat, h));
    if (self->placement == Placement::TopEdge) a.height = std::max(hmin, hnat);
    if (self->placement == Placement::Center) {
      a.x = x + (w - a.width) / 2;
      a.y = y + (h - a.height) / 2;
    }
  }
  gtk_widget_size_allocate(self->child, &a, -1);
}

void binSnapshot(GtkWidget* widget, GtkSnapshot* snapshot) {
  VdBin* self = VD_BIN(widget);
  const Surface& s = self->surface;
  const float w = static_cast<float>(gtk_widget_get_width(widget));
  const float h = static_cast<float>(gtk_widget_get_height(widget));
  graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, w, h);
  GskRoundedRect rounded;
  gsk_rounded_rect_init_from_rect(&rounded, &bounds, static_cast<float>(s.radius));
  if (s.shadow) {
    // One faint, wide shadow cast downwards: a slate tint, not black, so it
    // reads as soft on the pale background.
    const GdkRGBA shade = vd::gtk::toRgba(0x1A0F172A);
    gtk_snapshot_append_outset_shadow(snapshot, &rounded, &shade, 0, 10, 0, 30);
  }
  if ((s.color >> 24) != 0) {
    const GdkRGBA color = vd::gtk::toRgba(s.color);
    if (s.radius > 0) {
      gtk_snapshot_push_rounded_clip(snapshot, &rounded);
      gtk_snapshot_append_color(snapshot, &color, &bounds);
      gtk_snapshot_pop(snapshot);
    } else {
      gtk_snapshot_append_color(snapshot, &color, &bounds);
    }
  }
  if (self->child) gtk_widget_snapshot_child(widget, self->child, snapshot);
  if (self->pageRing) {
    GtkRoot* root = gtk_widget_get_root(widget);
    if (root && GTK_IS_WINDOW(root) && gtk_window_get_focus_visible(GTK_WINDOW(root))) {
      // The controls' ring, inside the edge: the page fills the window.
      GskRoundedRect ring;
      gsk_rounded_rect_init_from_rect(&ring, &bounds, 0);
      constexpr auto width = static_cast<float>(vd::ui::metrics::kFocusRingWidth);
      const float widths[4] = {width, width, width, width};
      const GdkRGBA c = vd::gtk::toRgba(self->ringColor);
      const GdkRGBA colors[4] = {c, c, c, c};
      gtk_snapshot_append_border(snapshot, &ring, widths, colors);
    }
  }
  if (s.borderWidth > 0 && (s.borderColor >> 24) != 0) {
    const float bw = static_cast<float>(s.borderWidth);
    const float widths[4] = {bw, bw, bw, bw};
    const GdkRGBA c = vd::gtk::toRgba(s.borderColor);
    const GdkRGBA colors[4] = {c, c, c, c};
    gtk_snapshot_append_border(snapshot, &rounded, widths, colors);
  }
}

gboolean binContains(GtkWidget* widget, double x, double y) {
  VdBin* self = VD_BIN(widget);
  if ((self->surface.color >> 24) == 0 && !self->solid) return FALSE;
  // GTK's own test knows the CSS boxes (a dialog's padding lies outside the
  // content box that x and y are measured from) and rounded corners.
  return GTK_WIDGET_CLASS(vd_bin_parent_class)->contains(widget, x, y);
}

// A move of the focus that starts inside a boundary's child leaves the box
// (the page handed the focus on); one from outside enters the child. The
// child's own widgets are not walked: they are the page's business.
gboolean binFocus(GtkWidget* widget, GtkDirectionType direction) {
  VdBin* self = VD_BIN(widget);
  if (!self->focusBoundary) return GTK_WIDGET_CLASS(vd_bin_parent_class)->focus(widget, direction);
  if (!self->child || !gtk_widget_get_can_focus(self->child) || !gtk_widget_get_visible(self->child)) return FALSE;
  GtkRoot* root = gtk_widget_get_root(widget);
  GtkWidget* focus = root ? gtk_root_get_focus(root) : nullptr;
  if (focus && (focus == self->child || gtk_widget_is_ancestor(focus, self->child))) return FALSE;
  if (!gtk_widget_grab_focus(self->child)) return FALSE;
  // A page that gets the keyboard this way has no element focused until the
  // next key: until then the ring goes round the page itself.
  self->pageRing = true;
  gtk_widget_queue_draw(widget);
  return TRUE;
}

void dropPageRing(VdBin* self) {
  if (!self->pageRing) return;
  self->pageRing = false;
  gtk_widget_queue_draw(GTK_WIDGET(self));
}

void onBoundaryLeave(GtkEventControllerFocus* focus, gpointer) {
  dropPageRing(VD_BIN(gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(focus))));
}

gboolean onBoundaryInput(GtkEventControllerLegacy* legacy, GdkEvent* event, gpointer) {
  const GdkEventType type = gdk_event_get_event_type(event);
  if (type == GDK_KEY_PRESS || type == GDK_BUTTON_PRESS || type == GDK_TOUCH_BEGIN) {
    dropPageRing(VD_BIN(gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(legacy))));
  }
  return GDK_EVENT_PROPAGATE;
}

// Lets go of a child that someone else unparented (a web view backend that
// removes its own view on release), so no dangling pointer remains.
void onChildParentChanged(GObject* child, GParamSpec*, gpointer data) {
  VdBin* self = VD_BIN(data);
  if (self->child != GTK_WIDGET(child) || gtk_widget_get_parent(self->child) == GTK_WIDGET(self)) return;
  g_signal_handlers_disconnect_by_func(child, reinterpret_cast<gpointer>(onChildParentChanged), data);
  self->child = nullptr;
  gtk_widget_queue_resize(GTK_WIDGET(self));
}

void releaseChild(VdBin* self) {
  if (!self->child) return;
  GtkWidget* child = std::exchange(self->child, nullptr);
  g_signal_handlers_disconnect_by_func(child, reinterpret_cast<gpointer>(onChildParentChanged), self);
  gtk_widget_unparent(child);
}

void binDispose(GObject* object) {
  VdBin* self = VD_BIN(object);
  releaseChild(self);
  G_OBJECT_CLASS(vd_bin_parent_class)->dispose(object);
}

}  // namespace

static void vd_bin_class_init(VdBinClass* klass) {
  GObjectClass* object = G_OBJECT_CLASS(klass);
  object->dispose = binDispose;
  GtkWidgetClass* widget = GTK_WIDGET_CLASS(klass);
  widget->measure = binMeasure;
  widget->size_allocate = binAllocate;
  widget->snapshot = binSnapshot;
  widget->contains = binContains;
  widget->focus = binFocus;
  widget->get_request_mode = binRequestMode;
  gtk_widget_class_set_css_name(widget, "vd-box");
}

static void vd_bin_init(VdBin* self) {
  self->child = nullptr;
  self->placement = Placement::Fill;
  self->padding = {};
  self->maxWidth = 0;
  self->minWidth = 0;
  self->minHeight = 0;
  self->surface = {};
  self->solid = false;
  self->hug = false;
  self->focusBoundary = false;
  self->pageRing = false;
  self->ringColor = 0;
}

namespace vd::gtk {

GtkWidget* binNew(const char* cssName) {
  GtkWidget* w = GTK_WIDGET(g_object_new(VD_TYPE_BIN, nullptr));
  if (cssName) gtk_widget_add_css_class(w, cssName);
  return w;
}

void binSetChild(VdBin* bin, GtkWidget* child) {
  if (bin->child == child) return;
  releaseChild(bin);
  if (child) {
    gtk_widget_set_parent(child, GTK_WIDGET(bin));
    bin->child = child;
    g_signal_connect(child, "notify::parent", G_CALLBACK(onChildParentChanged), bin);
  }
}

GtkWidget* binGetChild(VdBin* bin) { return bin->child; }

void binSetFocusBoundary(VdBin* bin, Argb ringColor) {
  bin->ringColor = ringColor;
  if (bin->focusBoundary) return;
  bin->focusBoundary = true;
  GtkEventController* focus = gtk_event_controller_focus_new();
  g_signal_connect(focus, "leave", G_CALLBACK(onBoundaryLeave), nullptr);
  gtk_widget_add_controller(GTK_WIDGET(bin), focus);
  GtkEventController* input = gtk_event_controller_legacy_new();
  gtk_event_controller_set_propagation_phase(input, GTK_PHASE_CAPTURE);
  g_signal_connect(input, "event", G_CALLBACK(onBoundaryInput), nullptr);
  gtk_widget_add_controller(GTK_WIDGET(bin), input);
}

bool binShowsPageRing(VdBin* bin) { return bin->pageRing; }

void binSetSolid(VdBin* bin, bool solid) { bin->solid = solid; }

void binSetPlacement(VdBin* bin, Placement placement) {
  if (bin->placement == placement) return;
  bin->placement = placement;
  gtk_widget_queue_allocate(GTK_WIDGET(bin));
}

void binSetPadding(VdBin* bin, BinInsets padding) {
  if (bin->padding == padding) return;
  bin->padding = padding;
  gtk_widget_queue_resize(GTK_WIDGET(bin));
}

void binSetMaxWidth(VdBin* bin, double maxWidth, bool hug) {
  if (bin->maxWidth == maxWidth && bin->hug == hug) return;
  bin->maxWidth = maxWidth;
  bin->hug = hug;
  gtk_widget_queue_resize(GTK_WIDGET(bin));
}

void binSetMinSize(VdBin* bin, double width, double height) {
  if (bin->minWidth == width && bin->minHeight == height) return;
  bin->minWidth = width;
  bin->minHeight = height;
  gtk_widget_queue_resize(GTK_WIDGET(bin));
}

void binSetSurface(VdBin* bin, Surface surface) {
  if (bin->surface == surface) return;
  bin->surface = surface;
  gtk_widget_queue_draw(GTK_WIDGET(bin));
}

}  // namespace vd::gtk
