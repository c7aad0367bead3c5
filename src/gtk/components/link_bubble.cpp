// The bubble with the address of the link under the pointer, along the
// bottom edge of the page. It takes no input; it follows the pointer only
// to keep out of its way (ui/link_bubble.h decides where).
#include <gtk/gtk.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "gobj/ref.h"
#include "gtk/components/components.h"
#include "gtk/widgets/bin.h"
#include "ui/link_bubble.h"

namespace vd::gtk::components {

using ui::Node;

namespace {

constexpr int kMargin = 8;

struct LinkBubbleParts final : Parts {
  GtkWidget* label = nullptr;
  GtkWidget* bubble = nullptr;  // the element's widget
  GtkWindow* window = nullptr;  // borrowed: the renderer holds it
  gobj::Ref<GtkEventController> motion;
  std::optional<ui::Point> pointer;

  ~LinkBubbleParts() override {
    if (motion && gtk_event_controller_get_widget(motion.get()) == GTK_WIDGET(window)) {
      gtk_widget_remove_controller(GTK_WIDGET(window), motion.get());
    }
  }

  void place() {
    GtkWidget* area = gtk_widget_get_parent(bubble);
    if (!area) return;
    double left = 0, top = 0;
    if (!gtk_widget_translate_coordinates(area, GTK_WIDGET(window), 0, 0, &left, &top)) return;
    // Its natural size, not its allocation: a new bubble has none yet.
    int width = 0, height = 0;
    gtk_widget_measure(bubble, GTK_ORIENTATION_HORIZONTAL, -1, nullptr, &width, nullptr, nullptr);
    width = std::min(width, gtk_widget_get_width(area) - 2 * kMargin);
    gtk_widget_measure(bubble, GTK_ORIENTATION_VERTICAL, width, nullptr, &height, nullptr, nullptr);
    const ui::Rect atStart{left + kMargin, top + gtk_widget_get_height(area) - kMargin - height,
                           static_cast<double>(width), static_cast<double>(height)};
    const bool end = ui::linkBubbleCorner(atStart, pointer) == ui::BubbleCorner::bottomEnd;
    gtk_widget_set_halign(bubble, end ? GTK_ALIGN_END : GTK_ALIGN_START);
  }
};

void onMotion(GtkEventControllerMotion*, double x, double y, gpointer data) {
  auto& parts = static_cast<Element*>(data)->partsAs<LinkBubbleParts>();
  parts.pointer = ui::Point{x, y};
  parts.place();
}

void onLeave(GtkEventControllerMotion*, gpointer data) {
  auto& parts = static_cast<Element*>(data)->partsAs<LinkBubbleParts>();
  parts.pointer.reset();
  parts.place();
}

class LinkBubbleComponent final : public Component {
 public:
  GtkWidget* create(Element& e, const Node&, const RenderContext& context) const override {
    auto parts = std::make_unique<LinkBubbleParts>();
    parts->window = context.window;
    GtkWidget* w = parts->bubble = binNew(nullptr);
    // Pointer input goes through it to the page beneath.
    gtk_widget_set_can_target(w, FALSE);
    gtk_widget_set_halign(w, GTK_ALIGN_START);
    gtk_widget_set_valign(w, GTK_ALIGN_END);
    gtk_widget_set_margin_start(w, kMargin);
    gtk_widget_set_margin_end(w, kMargin);
    gtk_widget_set_margin_bottom(w, kMargin);
    GtkWidget* label = parts->label = gtk_label_new(nullptr);
    gtk_widget_add_css_class(label, "vd-link-bubble-text");
    // A long address keeps its start (the site) and its end (the page).
    gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_MIDDLE);
    gtk_label_set_max_width_chars(GTK_LABEL(label), 80);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    binSetChild(VD_BIN(w), label);

    // The window's, in the capture phase: the page beneath sees every move
    // first-hand all the same.
    parts->motion = gobj::retain(gtk_event_controller_motion_new());
    gtk_event_controller_set_propagation_phase(parts->motion.get(), GTK_PHASE_CAPTURE);
    e.connect(parts->motion.get(), "motion", G_CALLBACK(onMotion));
    e.connect(parts->motion.get(), "leave", G_CALLBACK(onLeave));
    gtk_widget_add_controller(GTK_WIDGET(context.window), parts->motion.get());
    e.parts = std::move(parts);
    return w;
  }

  void apply(Element& e, const Node& n, const RenderContext&) const override {
    auto& parts = e.partsAs<LinkBubbleParts>();
    gtk_label_set_text(GTK_LABEL(parts.label), n.text.c_str());
    gtk_widget_set_visible(e.widget.get(), !n.text.empty());
    if (n.text.empty()) return;
    // Where the pointer is now: it is on the link, and may be where the bubble goes.
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(parts.window));
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(parts.window)));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    double x = 0, y = 0;
    if (surface && pointer && gdk_surface_get_device_position(surface, pointer, &x, &y, nullptr)) {
      double dx = 0, dy = 0;
      gtk_native_get_surface_transform(GTK_NATIVE(parts.window), &dx, &dy);
      parts.pointer = ui::Point{x - dx, y - dy};
    }
    parts.place();
  }
};

}  // namespace

const Component& linkBubble() {
  static const LinkBubbleComponent c;
  return c;
}

}  // namespace vd::gtk::components
