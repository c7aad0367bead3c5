// The kinds that arrange other nodes: none of them draws more than a
// surface colour.
#include <gtk/gtk.h>

#include "gtk/components/components.h"
#include "gtk/style_sheet.h"
#include "gtk/widgets/bin.h"
#include "gtk/widgets/paint.h"
#include "ui/metrics.h"

namespace vd::gtk::components {

using ui::Node;
using ui::NodeKind;
namespace m = ui::metrics;

namespace {

// The root: the home's content first, open dialogs' layers over it. Its
// title is the window's; nothing else names the window.
class ApplicationComponent final : public Component {
 public:
  Holder holder() const override { return Holder::Overlay; }
  GtkWidget* create(Element& e, const Node&, const RenderContext&) const override {
    GtkWidget* w = gtk_overlay_new();
    e.holder = w;
    return w;
  }
  void apply(Element&, const Node& n, const RenderContext& context) const override {
    if (!n.text.empty() && context.window) gtk_window_set_title(context.window, n.text.c_str());
  }
};

class StackComponent final : public Component {
 public:
  Holder holder() const override { return Holder::Overlay; }
  GtkWidget* create(Element& e, const Node&, const RenderContext&) const override {
    GtkWidget* w = gtk_overlay_new();
    e.holder = w;
    return w;
  }
};

// A painted frame round an overlay, so that the floating button sits over
// the body.
class AppFrameComponent final : public Component {
 public:
  Holder holder() const override { return Holder::Overlay; }
  GtkWidget* create(Element& e, const Node&, const RenderContext&) const override {
    GtkWidget* w = binNew(nullptr);
    GtkWidget* overlay = gtk_overlay_new();
    binSetChild(VD_BIN(w), overlay);
    e.holder = overlay;
    return w;
  }
  void apply(Element& e, const Node& n, const RenderContext&) const override {
    binSetSurface(VD_BIN(e.widget.get()), Surface{n.background, 0, 0, 0, false});
  }
};

class BoxComponent final : public Component {
 public:
  explicit BoxComponent(NodeKind kind) : kind_(kind) {}
  Holder holder() const override { return kind_ == NodeKind::Gap ? Holder::None : Holder::Bin; }
  GtkWidget* create(Element&, const Node&, const RenderContext&) const override {
    GtkWidget* w = binNew(nullptr);
    if (kind_ == NodeKind::TopEdge) {
      gtk_widget_set_valign(w, GTK_ALIGN_START);
      binSetPlacement(VD_BIN(w), Placement::TopEdge);
    } else if (kind_ == NodeKind::Center) {
      binSetPlacement(VD_BIN(w), Placement::Center);
    }
    return w;
  }
  void apply(Element& e, const Node& n, const RenderContext&) const override {
    VdBin* bin = VD_BIN(e.widget.get());
    switch (kind_) {
      case NodeKind::ColoredBox: binSetSurface(bin, Surface{n.background, 0, 0, 0, false}); break;
      case NodeKind::Padding: binSetPadding(bin, {n.padding.left, n.padding.top, n.padding.right, n.padding.bottom}); break;
      case NodeKind::WidthLimit: binSetMaxWidth(bin, n.size); break;
      case NodeKind::Gap: binSetMinSize(bin, 0, n.size); break;
      default: break;
    }
  }

 private:
  NodeKind kind_;
};

struct CardParts final : Parts {
  bool alert = false;
};

class CardComponent final : public Component {
 public:
  Holder holder() const override { return Holder::Bin; }
  GtkWidget* create(Element& e, const Node& n, const RenderContext&) const override {
    auto parts = std::make_unique<CardParts>();
    parts->alert = n.alert;
    e.parts = std::move(parts);
    // The role is fixed when the widget is made; matches() asks for a new
    // one when a card turns into an alert or back.
    return n.alert ? GTK_WIDGET(g_object_new(VD_TYPE_BIN, "accessible-role", GTK_ACCESSIBLE_ROLE_ALERT, nullptr))
                   : binNew(nullptr);
  }
  bool matches(const Element& e, const Node& n) const override { return e.partsAs<CardParts>().alert == n.alert; }
  void apply(Element& e, const Node& n, const RenderContext&) const override {
    GtkWidget* w = e.widget.get();
    binSetSurface(VD_BIN(w), Surface{n.background, n.radius, n.borderColor, n.borderWidth, n.shadow});
    if (n.alert) {
      gtk_accessible_update_property(GTK_ACCESSIBLE(w), GTK_ACCESSIBLE_PROPERTY_LABEL, n.text.c_str(),
                                     GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, n.secondaryText.c_str(), -1);
    }
  }
};

class ColumnComponent final : public Component {
 public:
  Holder holder() const override { return Holder::Box; }
  GtkWidget* create(Element& e, const Node&, const RenderContext&) const override {
    GtkWidget* w = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    e.holder = w;
    return w;
  }
  void apply(Element& e, const Node& n, const RenderContext&) const override {
    gtk_box_set_spacing(GTK_BOX(e.widget.get()), static_cast<int>(n.size));
  }
};

struct ModalLayerParts final : Parts {
  bool pressOnBackdrop = false;
};

// The dimmed layer of an open dialog. Only a click that begins and ends on
// the dim area dismisses; one on the dialog itself never does.
class ModalLayerComponent final : public Component {
 public:
  Holder holder() const override { return Holder::Bin; }
  GtkWidget* create(Element& e, const Node&, const RenderContext&) const override {
    GtkWidget* w = binNew(nullptr);
    binSetPlacement(VD_BIN(w), Placement::Center);
    binSetPadding(VD_BIN(w), {m::kDialogMargin, m::kDialogMargin, m::kDialogMargin, m::kDialogMargin});
    e.parts = std::make_unique<ModalLayerParts>();
    GtkGesture* backdrop = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(backdrop), 0);
    gtk_widget_add_controller(w, GTK_EVENT_CONTROLLER(backdrop));
    e.connect(backdrop, "pressed", G_CALLBACK(onPressed));
    e.connect(backdrop, "released", G_CALLBACK(onReleased));
    return w;
  }
  void apply(Element& e, const Node&, const RenderContext& context) const override {
    const Argb scrim = withOpacity(context.style->theme().scheme.scrim, m::kScrimOpacity);
    binSetSurface(VD_BIN(e.widget.get()), Surface{scrim, 0, 0, 0, false});
  }

 private:
  static bool onBackdrop(GtkGestureClick* gesture, double x, double y) {
    GtkWidget* w = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(gesture));
    return gtk_widget_pick(w, x, y, GTK_PICK_DEFAULT) == w;
  }
  static void onPressed(GtkGestureClick* gesture, int, double x, double y, gpointer data) {
    auto* e = static_cast<Element*>(data);
    e->partsAs<ModalLayerParts>().pressOnBackdrop = onBackdrop(gesture, x, y);
  }
  static void onReleased(GtkGestureClick* gesture, int, double x, double y, gpointer data) {
    auto* e = static_cast<Element*>(data);
    auto& parts = e->partsAs<ModalLayerParts>();
    const bool dismiss = parts.pressOnBackdrop && onBackdrop(gesture, x, y);
    parts.pressOnBackdrop = false;
    if (dismiss) e->press();
  }
};

}  // namespace

const Component& application() {
  static const ApplicationComponent c;
  return c;
}
const Component& overlayLayers() {
  static const StackComponent c;
  return c;
}
const Component& appFrame() {
  static const AppFrameComponent c;
  return c;
}
const Component& box(NodeKind kind) {
  static const BoxComponent screenSlot(NodeKind::ScreenSlot), fill(NodeKind::Fill), topEdge(NodeKind::TopEdge),
      center(NodeKind::Center), padding(NodeKind::Padding), widthLimit(NodeKind::WidthLimit),
      coloredBox(NodeKind::ColoredBox), gap(NodeKind::Gap);
  switch (kind) {
    case NodeKind::ScreenSlot: return screenSlot;
    case NodeKind::TopEdge: return topEdge;
    case NodeKind::Center: return center;
    case NodeKind::Padding: return padding;
    case NodeKind::WidthLimit: return widthLimit;
    case NodeKind::ColoredBox: return coloredBox;
    case NodeKind::Gap: return gap;
    default: return fill;
  }
}
const Component& card() {
  static const CardComponent c;
  return c;
}
const Component& column() {
  static const ColumnComponent c;
  return c;
}
const Component& modalLayer() {
  static const ModalLayerComponent c;
  return c;
}

}  // namespace vd::gtk::components
