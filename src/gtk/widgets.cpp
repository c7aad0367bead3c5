/*
 * Implements four GTK widgets in plain GObject style: a one-child layout box, a tinted icon and
 * two looping progress indicators. The public functions change a widget's fields and queue only
 * the work that change needs: a new layout, a new allocation or a redraw. GTK later calls the
 * measure, allocate and snapshot functions, which read those fields back. The indicators also run
 * a frame callback while they are mapped and work out each picture from the elapsed time alone. An
 * optional frozen time, shared by both indicator types, takes the place of that clock.
 */
#include "gtk/widgets.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "gtk/resources.h"
#include "ui/svg_path.h"

// GObject's type-definition macros cast function pointers C-style; that is
// GLib's idiom, confined to these four definitions.
#define VD_DEFINE_WIDGET_TYPE(TypeName, type_name, PARENT)                          \
  _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wold-style-cast\"") \
      G_DEFINE_FINAL_TYPE(TypeName, type_name, PARENT) _Pragma("GCC diagnostic pop")

namespace vd::gtk {

// Splits 0xAARRGGBB into four channels from 0 to 1. For example, 0x80FF0000 gives red 1, green and
// blue 0 and alpha 128/255, about 0.5. The colour channels are not multiplied by alpha.
GdkRGBA toRgba(Argb argb) {
  return GdkRGBA{static_cast<float>((argb >> 16) & 0xFF) / 255.0f, static_cast<float>((argb >> 8) & 0xFF) / 255.0f,
                 static_cast<float>(argb & 0xFF) / 255.0f, static_cast<float>((argb >> 24) & 0xFF) / 255.0f};
}

namespace {

// Process-wide: while it holds a value, both kinds of indicator draw that moment, whichever window
// they are in.
std::optional<double> gFrozenTime;

// Rounds up, so a fractional size never gets less room than it asked for: 10.2 becomes 11. Padding
// is rounded side by side in both measuring and allocating, so the two agree: 10.2 left and right
// costs 22, not 21.
int px(double v) { return static_cast<int>(std::ceil(v)); }

}  // namespace

// Queues no redraw itself. A mapped indicator picks the value up on its next frame, since its tick
// callback redraws it anyway.
void setFrozenAnimationTime(std::optional<double> seconds) { gFrozenTime = seconds; }

}  // namespace vd::gtk

using vd::gtk::Argb;
using vd::gtk::BinInsets;
using vd::gtk::Placement;
using vd::gtk::Surface;

// ---------------------------------------------------------------------------
// VdBin

struct _VdBin {
  GtkWidget parent_instance;
  // The box is the GTK parent of this widget; null means empty. The pointer is cleared either by
  // releaseChild or by onChildParentChanged when the child is unparented elsewhere.
  GtkWidget* child;
  Placement placement;
  BinInsets padding;
  // Limits the child's width without the padding; 0 means no limit. The minimum width and height
  // below, in contrast, count the padding in.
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

// Also defines vd_bin_parent_class, which the functions below use to chain up, and expects
// vd_bin_class_init and vd_bin_init under exactly these names. That is why those two stand at
// global scope, outside the anonymous namespaces.
VD_DEFINE_WIDGET_TYPE(VdBin, vd_bin, GTK_TYPE_WIDGET)

namespace {

// A hidden child counts as no child for layout: the box then keeps only its padding and minimum
// size.
bool childShown(VdBin* self) { return self->child && gtk_widget_get_visible(self->child); }

void binMeasure(GtkWidget* widget, GtkOrientation orientation, int forSize, int* minimum, int* natural,
                int* minimumBaseline, int* naturalBaseline) {
  VdBin* self = VD_BIN(widget);
  const int padH = vd::gtk::px(self->padding.left) + vd::gtk::px(self->padding.right);
  const int padV = vd::gtk::px(self->padding.top) + vd::gtk::px(self->padding.bottom);
  int cmin = 0, cnat = 0;
  if (childShown(self)) {
    if (orientation == GTK_ORIENTATION_HORIZONTAL) {
      // forSize includes the padding, so it is taken off before the child is asked; -1 means
      // unconstrained and must be passed on as it is.
      const int childFor = forSize < 0 ? -1 : std::max(0, forSize - padV);
      gtk_widget_measure(self->child, orientation, childFor, &cmin, &cnat, nullptr, nullptr);
      // A width limit asks for all the width it may have, so that a centred
      // card is exactly as wide as its limit wherever the window allows it.
      if (self->maxWidth > 0) {
        const int limit = vd::gtk::px(self->maxWidth);
        // With a limit of 400 and a child whose natural width is 250, the box asks for 400 plus
        // padding, or 250 plus padding with hug. The child's minimum wins over the limit in both
        // cases.
        cnat = self->hug ? std::max(cmin, std::min(cnat, limit)) : std::max(cmin, limit);
      }
    } else {
      int childFor = forSize < 0 ? -1 : std::max(0, forSize - padH);
      // The height must be asked for the width the child will really get, or wrapped text would be
      // measured too short. With forSize 600, padding of 20 on each side and a limit of 400, 560
      // is cut to 400.
      if (self->maxWidth > 0) {
        int wmin = 0;
        gtk_widget_measure(self->child, GTK_ORIENTATION_HORIZONTAL, -1, &wmin, nullptr, nullptr, nullptr);
        // The limit gives way to the child's minimum width, as it does in the horizontal branch.
        const int limit = std::max(wmin, vd::gtk::px(self->maxWidth));
        childFor = childFor < 0 ? limit : std::min(childFor, limit);
      }
      gtk_widget_measure(self->child, orientation, childFor, &cmin, &cnat, nullptr, nullptr);
    }
  }
  const bool horizontal = orientation == GTK_ORIENTATION_HORIZONTAL;
  const int pad = horizontal ? padH : padV;
  // The floor is compared with the content plus padding, so a minimum of 100 with a child of 50
  // and padding of 40 gives 100, not 140.
  const int floor = vd::gtk::px(horizontal ? self->minWidth : self->minHeight);
  *minimum = std::max(floor, cmin + pad);
  *natural = std::max(*minimum, cnat + pad);
  *minimumBaseline = -1;
  *naturalBaseline = -1;
}

// Takes over the child's mode, so that a child whose height depends on its width, such as a
// wrapping label, is still measured that way through the box.
GtkSizeRequestMode binRequestMode(GtkWidget* widget) {
  VdBin* self = VD_BIN(widget);
  return self->child ? gtk_widget_get_request_mode(self->child) : GTK_SIZE_REQUEST_CONSTANT_SIZE;
}

// Works in two steps: first the area left by the padding and the width limit, then the child's
// place in it. Fill takes the whole area, Center shrinks to the natural size in both directions,
// and TopEdge keeps the full width but uses the natural height.
void binAllocate(GtkWidget* widget, int width, int height, int /*baseline*/) {
  VdBin* self = VD_BIN(widget);
  if (!childShown(self)) return;
  int x = vd::gtk::px(self->padding.left);
  int y = vd::gtk::px(self->padding.top);
  int w = std::max(0, width - x - vd::gtk::px(self->padding.right));
  int h = std::max(0, height - y - vd::gtk::px(self->padding.bottom));
  if (self->maxWidth > 0 && w > vd::gtk::px(self->maxWidth)) {
    const int limit = vd::gtk::px(self->maxWidth);
    // The width beyond the limit is shared equally on both sides. With a width of 600, padding of
    // 20 and a limit of 400, 560 is left, so x becomes 20 + 80 = 100.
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
    // Measured for the width chosen just above, so the order matters: a narrower child may need
    // more height.
    gtk_widget_measure(self->child, GTK_ORIENTATION_VERTICAL, a.width, &hmin, &hnat, nullptr, nullptr);
    a.height = std::max(hmin, std::min(hnat, h));
    // The natural height is kept even if it is more than the box has, so the child then runs past
    // the bottom edge instead of being squeezed.
    if (self->placement == Placement::TopEdge) a.height = std::max(hmin, hnat);
    if (self->placement == Placement::Center) {
      // Continuing the example of 400 at x 100, a child 250 wide lands at 100 + 75 = 175. A child
      // whose minimum is larger than the area gets a negative offset and sticks out on both sides.
      a.x = x + (w - a.width) / 2;
      a.y = y + (h - a.height) / 2;
    }
  }
  gtk_widget_size_allocate(self->child, &a, -1);
}

// The drawing order is the stacking order: shadow, fill, child, focus ring, border. The rounded
// clip is popped before the child is drawn, so it rounds the fill only and does not cut the
// child's corners.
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
    // The flag alone is not enough: GTK hides focus rings while the user works with the pointer,
    // and the page's ring follows the same window setting.
    if (root && GTK_IS_WINDOW(root) && gtk_window_get_focus_visible(GTK_WINDOW(root))) {
      // The same 3 px as the controls' rings, inside the edge: the page fills the window.
      GskRoundedRect ring;
      gsk_rounded_rect_init_from_rect(&ring, &bounds, 0);
      const float widths[4] = {3, 3, 3, 3};
      const GdkRGBA c = vd::gtk::toRgba(self->ringColor);
      const GdkRGBA colors[4] = {c, c, c, c};
      gtk_snapshot_append_border(snapshot, &ring, widths, colors);
    }
  }
  // Drawn after the child, so a child that fills the box cannot cover it. The border takes no room
  // in measuring; only padding keeps content off it.
  if (s.borderWidth > 0 && (s.borderColor >> 24) != 0) {
    const float bw = static_cast<float>(s.borderWidth);
    const float widths[4] = {bw, bw, bw, bw};
    const GdkRGBA c = vd::gtk::toRgba(s.borderColor);
    const GdkRGBA colors[4] = {c, c, c, c};
    gtk_snapshot_append_border(snapshot, &rounded, widths, colors);
  }
}

// Decides only whether the box itself is hit. A fully transparent surface lets the pointer through
// unless the box was marked solid.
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
  // Returning FALSE tells GTK that this box did not take the focus, so the search goes on to the
  // next widget outside it.
  if (focus && (focus == self->child || gtk_widget_is_ancestor(focus, self->child))) return FALSE;
  // The ring is switched on only after the grab has succeeded, so a child that refuses the focus
  // leaves no ring behind.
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

// Runs when the focus leaves the box and everything in it, so a ring never stays on a page that no
// longer has the keyboard.
void onBoundaryLeave(GtkEventControllerFocus* focus, gpointer) {
  dropPageRing(VD_BIN(gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(focus))));
}

// Only watches. The event is passed on in each case, so the page still receives the key or click
// that removes the ring.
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
  // The notification can concern a widget the box no longer holds, or a child that is still
  // parented here; neither calls for a change.
  if (self->child != GTK_WIDGET(child) || gtk_widget_get_parent(self->child) == GTK_WIDGET(self)) return;
  g_signal_handlers_disconnect_by_func(child, reinterpret_cast<gpointer>(onChildParentChanged), data);
  self->child = nullptr;
  gtk_widget_queue_resize(GTK_WIDGET(self));
}

// The field is cleared and the handler disconnected before unparenting. In the other order the
// unparenting would run onChildParentChanged in the middle of the release. Unparenting drops the
// box's reference, which may destroy the child.
void releaseChild(VdBin* self) {
  if (!self->child) return;
  GtkWidget* child = std::exchange(self->child, nullptr);
  g_signal_handlers_disconnect_by_func(child, reinterpret_cast<gpointer>(onChildParentChanged), self);
  gtk_widget_unparent(child);
}

// GObject may run dispose more than once; the second time releaseChild finds null and does
// nothing. The child has to go here because GTK expects a widget to have no children left when it
// is finalized.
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

// GObject hands out raw zeroed memory and runs no C++ constructor, so the member defaults of
// Surface and BinInsets take effect only through these assignments. No destructor runs either: a
// field that owns memory would need its own clean-up.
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

// Despite its name, cssName becomes a style class; the CSS node name is vd-box for every box. The
// result is a floating reference, which the parent it is put into takes over.
GtkWidget* binNew(const char* cssName) {
  GtkWidget* w = GTK_WIDGET(g_object_new(VD_TYPE_BIN, nullptr));
  if (cssName) gtk_widget_add_css_class(w, cssName);
  return w;
}

// The new child must not have a parent yet. Null just empties the box. The old child is released
// first and may be destroyed by that, so a caller who wants to reuse it must hold a reference.
void binSetChild(VdBin* bin, GtkWidget* child) {
  if (bin->child == child) return;
  releaseChild(bin);
  if (child) {
    gtk_widget_set_parent(child, GTK_WIDGET(bin));
    bin->child = child;
    // Connected after the parent is set, so the box does not hear about its own call.
    g_signal_connect(child, "notify::parent", G_CALLBACK(onChildParentChanged), bin);
  }
}

GtkWidget* binGetChild(VdBin* bin) { return bin->child; }

void binSetFocusBoundary(VdBin* bin, Argb ringColor) {
  bin->ringColor = ringColor;
  // A repeated call may change the colour but must not add the two controllers again. Nothing
  // turns the boundary off later. The widget owns the controllers once they are added.
  if (bin->focusBoundary) return;
  bin->focusBoundary = true;
  GtkEventController* focus = gtk_event_controller_focus_new();
  g_signal_connect(focus, "leave", G_CALLBACK(onBoundaryLeave), nullptr);
  gtk_widget_add_controller(GTK_WIDGET(bin), focus);
  GtkEventController* input = gtk_event_controller_legacy_new();
  // The capture phase runs from the window down to the target, so the box sees a key or click
  // before the child can consume it.
  gtk_event_controller_set_propagation_phase(input, GTK_PHASE_CAPTURE);
  g_signal_connect(input, "event", G_CALLBACK(onBoundaryInput), nullptr);
  gtk_widget_add_controller(GTK_WIDGET(bin), input);
}

bool binShowsPageRing(VdBin* bin) { return bin->pageRing; }

// Affects only the hit test in binContains, so neither layout nor drawing is queued.
void binSetSolid(VdBin* bin, bool solid) { bin->solid = solid; }

void binSetPlacement(VdBin* bin, Placement placement) {
  if (bin->placement == placement) return;
  bin->placement = placement;
  // Measuring does not look at the placement, so the requested size stays the same and a new
  // allocation is enough.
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
  // No part of the surface enters the measuring, not even the border width, so a redraw is enough.
  gtk_widget_queue_draw(GTK_WIDGET(bin));
}

}  // namespace vd::gtk

// ---------------------------------------------------------------------------
// VdIcon

namespace {

// Parses each icon once and keeps it for the life of the process. Callers may hold the returned
// pointer because a std::map never moves its entries and nothing is erased here. A name that is
// not found gives null and is not remembered, so it is looked up again next time.
const std::vector<vd::ui::PathOp>* iconPath(const char* name) {
  static std::map<std::string, std::vector<vd::ui::PathOp>, std::less<>> cache;
  if (!name || !*name) return nullptr;
  if (auto it = cache.find(name); it != cache.end()) return &it->second;
  vd::gtk::ensureResources();
  const std::string resource = std::string(vd::gtk::kResourcePrefix) + "/icons/" + name + ".svg";
  GBytes* bytes = g_resources_lookup_data(resource.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (!bytes) return nullptr;
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  // The view points into the resource bytes, so they may be released only after parsing.
  auto ops = vd::ui::parseSvgPath(vd::ui::firstPathData(std::string_view(data, size)));
  g_bytes_unref(bytes);
  return &cache.emplace(name, std::move(ops)).first->second;
}

}  // namespace

struct _VdIcon {
  GtkWidget parent_instance;
  // Borrowed from the cache in iconPath and never freed here; null draws nothing.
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
  cairo_t* cr = gtk_snapshot_append_cairo(snapshot, &bounds);
  cairo_translate(cr, x, y);
  // Path coordinates are taken as lying on a 24 by 24 grid, so a size of 48 doubles them.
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
  cairo_destroy(cr);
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
  // Pointer events go to whatever lies behind the icon, such as the button that holds it.
  gtk_widget_set_can_target(GTK_WIDGET(self), FALSE);
}

namespace vd::gtk {

GtkWidget* iconNew(const char* name, double size, Argb color) {
  GtkWidget* w = GTK_WIDGET(g_object_new(VD_TYPE_ICON, nullptr));
  iconSet(VD_ICON(w), name, size, color);
  return w;
}

// Paths can be compared by address, since the cache gives the same pointer for the same name. An
// unknown name leaves the icon blank, yet it still takes up its size.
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

// A resource without usable path data is cached as an empty list, so a non-null pointer alone does
// not prove that there is something to draw.
bool iconKnown(const char* name) { return iconPath(name) != nullptr && !iconPath(name)->empty(); }

}  // namespace vd::gtk

// ---------------------------------------------------------------------------
// Progress indicators

namespace {

// CSS-style cubic-bezier easing: x(s) = t solved by bisection, then y(s).
double cubicEase(double x1, double y1, double x2, double y2, double t) {
  if (t <= 0) return 0;
  if (t >= 1) return 1;
  auto bez = [](double a, double b, double s) { return 3 * a * (1 - s) * (1 - s) * s + 3 * b * (1 - s) * s * s + s * s * s; };
  double lo = 0, hi = 1, s = t;
  // Thirty halvings narrow s to about one part in a billion. This needs x to rise with s, which
  // holds while x1 and x2 are within 0 to 1. For the curve 0.4, 0, 0.2, 1 and t = 0.5, the first
  // try s = 0.5 gives x = 0.35, which is too small, so the search moves to the upper half.
  for (int i = 0; i < 30; ++i) {
    s = (lo + hi) / 2;
    if (bez(x1, x2, s) < t) lo = s; else hi = s;
  }
  return bez(y1, y2, s);
}

// The part of [begin, end] of the cycle that t has covered, eased.
double interval(double t, double begin, double end, double x1, double y1, double x2, double y2) {
  // Stays at 0 before begin and at 1 after end. With begin 0 and end 0.5, a t of 0.25 is halfway
  // and eases 0.5. The end must be greater than the begin, as their difference is the divisor.
  return cubicEase(x1, y1, x2, y2, std::clamp((t - begin) / (end - begin), 0.0, 1.0));
}

// Zero means "none" in both fields: no tick callback installed, and no first frame drawn yet.
struct Animation {
  guint tick = 0;
  gint64 start = 0;
};

// Time counts from the first frame drawn, not from creation or mapping, so the animation opens at
// 0. Frame times are in microseconds. All drawing in one frame sees the same time, and without a
// frame clock the answer is 0.
double elapsedSeconds(GtkWidget* widget, Animation& a) {
  if (vd::gtk::gFrozenTime) return *vd::gtk::gFrozenTime;
  GdkFrameClock* clock = gtk_widget_get_frame_clock(widget);
  if (!clock) return 0;
  const gint64 now = gdk_frame_clock_get_frame_time(clock);
  if (a.start == 0) a.start = now;
  return static_cast<double>(now - a.start) / 1e6;
}

gboolean redrawOnTick(GtkWidget* widget, GdkFrameClock*, gpointer) {
  gtk_widget_queue_draw(widget);
  return G_SOURCE_CONTINUE;
}

// Frames are asked for only while the indicator is on screen: an idle window
// with no indicator mapped wakes nothing.
void startTicking(GtkWidget* widget, Animation& a) {
  // The check keeps a second call from installing a second callback whose id would be lost.
  if (a.tick == 0) a.tick = gtk_widget_add_tick_callback(widget, redrawOnTick, nullptr, nullptr);
}

void stopTicking(GtkWidget* widget, Animation& a) {
  if (a.tick != 0) gtk_widget_remove_tick_callback(widget, a.tick);
  a.tick = 0;
  // Forgetting the start makes the animation begin anew when the widget is shown again.
  a.start = 0;
}

}  // namespace

struct _VdCircularProgress {
  GtkWidget parent_instance;
  Animation animation;
  Argb color;
  Argb track;
};

VD_DEFINE_WIDGET_TYPE(VdCircularProgress, vd_circular_progress, GTK_TYPE_WIDGET)

namespace {

constexpr double kCircularSize = 48;
constexpr double kCircularStroke = 4;

void circularMeasure(GtkWidget*, GtkOrientation, int, int* minimum, int* natural, int* minB, int* natB) {
  *minimum = *natural = static_cast<int>(kCircularSize);
  *minB = *natB = -1;
}

void circularSnapshot(GtkWidget* widget, GtkSnapshot* snapshot) {
  auto* self = VD_CIRCULAR_PROGRESS(widget);
  const double w = gtk_widget_get_width(widget), h = gtk_widget_get_height(widget);
  const double d = std::min({w, h, kCircularSize});
  // The stroke is centred on the radius, so half its width is left free on each side: 48 gives (48
  // - 4) / 2 = 22, and the outer edge reaches exactly 24.
  const double r = (d - kCircularStroke) / 2;
  const double cx = w / 2, cy = h / 2;
  const double t = elapsedSeconds(widget, self->animation);
  // The MD3 indeterminate spinner: each 1.333 s cycle the head runs ahead
  // (the arc grows to three quarters) and then the tail catches up, while the
  // whole arc turns; the turn is continuous across cycles.
  constexpr double cycle = 1.333;
  const double n = std::floor(t / cycle);
  const double u = t / cycle - n;
  // The head moves in the first half of the cycle and the tail in the second. At u = 0.5 the head
  // is 1 and the tail 0, so the sweep is 270 + 9 = 279 degrees; at the end of the cycle both are 1
  // and it is back to 9.
  const double head = interval(u, 0.0, 0.5, 0.4, 0.0, 0.2, 1.0);
  const double tail = interval(u, 0.5, 1.0, 0.4, 0.0, 0.2, 1.0);
  const double maxSweep = 1.5 * std::numbers::pi;
  const double minSweep = 0.05 * std::numbers::pi;
  const double rotation = t / 1.568 * 2 * std::numbers::pi;
  // The term with n carries over what the tail covered in earlier cycles. At the end of a cycle
  // the tail has added 270 degrees; in the next one it restarts at 0 while n is one higher, so the
  // arc does not jump. The first term starts it at the top, as cairo measures angles from the
  // right.
  const double start = -std::numbers::pi / 2 + rotation + n * maxSweep + tail * maxSweep;
  const double sweep = std::max(minSweep, (head - tail) * maxSweep + minSweep);

  graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(w), static_cast<float>(h));
  cairo_t* cr = gtk_snapshot_append_cairo(snapshot, &bounds);
  cairo_set_line_width(cr, kCircularStroke);
  if ((self->track >> 24) != 0) {
    const GdkRGBA tc = vd::gtk::toRgba(self->track);
    gdk_cairo_set_source_rgba(cr, &tc);
    cairo_arc(cr, cx, cy, r, 0, 2 * std::numbers::pi);
    // Stroking also clears the path; otherwise cairo would join the full circle to the arc below
    // with a straight line.
    cairo_stroke(cr);
  }
  const GdkRGBA c = vd::gtk::toRgba(self->color);
  gdk_cairo_set_source_rgba(cr, &c);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_arc(cr, cx, cy, r, start, start + sweep);
  cairo_stroke(cr);
  cairo_destroy(cr);
}

void circularMap(GtkWidget* widget) {
  GTK_WIDGET_CLASS(vd_circular_progress_parent_class)->map(widget);
  startTicking(widget, VD_CIRCULAR_PROGRESS(widget)->animation);
}

void circularUnmap(GtkWidget* widget) {
  // Stops before chaining up, the reverse of mapping, so no tick callback outlives the mapped
  // state.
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

struct _VdLinearProgress {
  GtkWidget parent_instance;
  Animation animation;
  double height;
  Argb color;
  Argb track;
};

VD_DEFINE_WIDGET_TYPE(VdLinearProgress, vd_linear_progress, GTK_TYPE_WIDGET)

namespace {

// Asks for no width of its own: the parent has to stretch the bar, or nothing is visible.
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
  // Two bars chase each other along the track in a 1.8 s cycle; the timings
  // and curves are those of the Material indeterminate linear indicator.
  const double t = std::fmod(elapsedSeconds(widget, self->animation), 1.8) / 1.8;
  // Halfway through, at 900 ms, the first head has arrived and its tail is still under way, while
  // the second bar has not begun. From 1000 to 1083 ms both bars can show. At either end of the
  // cycle each head and tail are equal, so no bar is drawn and the wrap is not seen.
  const double line1Head = interval(t, 0.0, 750.0 / 1800, 0.2, 0.0, 0.8, 1.0);
  const double line1Tail = interval(t, 333.0 / 1800, 1083.0 / 1800, 0.4, 0.0, 1.0, 1.0);
  const double line2Head = interval(t, 1000.0 / 1800, 1567.0 / 1800, 0.0, 0.0, 0.65, 1.0);
  const double line2Tail = interval(t, 1267.0 / 1800, 1.0, 0.10, 0.0, 0.45, 1.0);
  const GdkRGBA bar = vd::gtk::toRgba(self->color);
  auto drawBar = [&](double from, double to) {
    // Before a bar starts and after it has left, both its ends are equal, so there is nothing to
    // paint.
    if (to <= from) return;
    graphene_rect_t r = GRAPHENE_RECT_INIT(static_cast<float>(from * static_cast<double>(w)), 0,
                                          static_cast<float>((to - from) * static_cast<double>(w)), h);
    gtk_snapshot_append_color(snapshot, &bar, &r);
  };
  drawBar(line1Tail, line1Head);
  drawBar(line2Tail, line2Head);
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

// Assigning the empty animation matters for the same reason as in the box: its member defaults are
// not applied by GObject.
static void vd_linear_progress_init(VdLinearProgress* self) {
  self->animation = {};
  self->height = 0;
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

GtkWidget* linearProgressNew(double height, Argb color, Argb track) {
  GtkWidget* w = GTK_WIDGET(g_object_new(VD_TYPE_LINEAR_PROGRESS, nullptr));
  linearProgressSet(VD_LINEAR_PROGRESS(w), height, color, track);
  gtk_widget_set_can_target(w, FALSE);
  return w;
}

void linearProgressSet(VdLinearProgress* p, double height, Argb color, Argb track) {
  if (p->height == height && p->color == color && p->track == track) return;
  // Compared before the field is overwritten. Only the height enters the measuring, so a change of
  // colour costs just a redraw.
  const bool resize = p->height != height;
  p->height = height;
  p->color = color;
  p->track = track;
  if (resize) gtk_widget_queue_resize(GTK_WIDGET(p));
  gtk_widget_queue_draw(GTK_WIDGET(p));
}

// The tick id is non-zero exactly between mapping and unmapping, and a frozen time does not change
// that. A widget of any other type gives false.
bool progressAnimating(GtkWidget* indicator) {
  if (VD_IS_CIRCULAR_PROGRESS(indicator)) return VD_CIRCULAR_PROGRESS(indicator)->animation.tick != 0;
  if (VD_IS_LINEAR_PROGRESS(indicator)) return VD_LINEAR_PROGRESS(indicator)->animation.tick != 0;
  return false;
}

}  // namespace vd::gtk
