// The page's place in the window. The page's widget belongs to its source;
// the surface only shows it, and a new source gets a new surface.
#include <gtk/gtk.h>

#include <memory>

#include "gtk/components/components.h"
#include "gtk/style_sheet.h"
#include "gtk/widgets/bin.h"

namespace vd::gtk::components {

using ui::Node;

namespace {

struct SurfaceParts final : Parts {
  std::shared_ptr<ui::SurfaceSource> source;
};

class WebViewSurfaceComponent final : public Component {
 public:
  GtkWidget* create(Element& e, const Node& n, const RenderContext& context) const override {
    auto parts = std::make_unique<SurfaceParts>();
    parts->source = n.surface;
    e.parts = std::move(parts);
    GtkWidget* w = binNew(nullptr);
    binSetFocusBoundary(VD_BIN(w), context.style->theme().scheme.secondary);
    return w;
  }
  // Another source is another screen's page: its surface is its own.
  bool matches(const Element& e, const Node& n) const override {
    return e.partsAs<SurfaceParts>().source == n.surface;
  }
  // The page's widget may arrive after the surface is shown.
  void refresh(Element& e, const Node&, const RenderContext&) const override {
    const auto& source = e.partsAs<SurfaceParts>().source;
    auto* view = source ? static_cast<GtkWidget*>(source->nativeView()) : nullptr;
    VdBin* bin = VD_BIN(e.widget.get());
    if (!view || binGetChild(bin) == view) return;
    // Held while it moves from the surface that showed it before.
    const auto keep = gobj::retain(view);
    if (GtkWidget* parent = gtk_widget_get_parent(view); parent && VD_IS_BIN(parent)) {
      binSetChild(VD_BIN(parent), nullptr);
    }
    if (!gtk_widget_get_parent(view)) binSetChild(bin, view);
  }
};

}  // namespace

const Component& webViewSurface() {
  static const WebViewSurfaceComponent c;
  return c;
}

}  // namespace vd::gtk::components
