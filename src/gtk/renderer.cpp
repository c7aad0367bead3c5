#include "gtk/renderer.h"

#include "gobj/ref.h"
#include "gtk/key_input.h"
#include "gtk/modal_focus.h"
#include "gtk/reconciler.h"
#include "gtk/style_sheet.h"

namespace vd::gtk {

// Declared in the order they are needed, so that they go in the reverse:
// keys and focus before the widgets, the widgets before the sheet, and the
// window last (it may be closed before the renderer goes).
struct GtkRenderer::Impl {
  explicit Impl(GtkWindow* w)
      : window(gobj::retain(w)),
        style(gtk_widget_get_display(GTK_WIDGET(w))),
        reconciler(RenderContext{w, &style}),
        focus(w),
        keys(w, focus) {}

  gobj::Ref<GtkWindow> window;
  StyleSheet style;
  Reconciler reconciler;
  ModalFocus focus;
  KeyInput keys;
};

GtkRenderer::GtkRenderer(GtkWindow* window) : impl_(std::make_unique<Impl>(window)) {
  gtk_widget_add_css_class(GTK_WIDGET(window), "vd-window");
}

GtkRenderer::~GtkRenderer() = default;

void GtkRenderer::render(const ui::Node& tree) {
  Impl& d = *impl_;
  // The theme comes first: every widget below reads its colours.
  if (tree.kind == ui::NodeKind::Application) d.style.setTheme(tree.theme);
  d.focus.beforeRender();
  d.reconciler.render(tree);
  d.style.commit();
  d.focus.afterRender(d.reconciler.root(), d.reconciler.created());
}

GtkWindow* GtkRenderer::window() const noexcept { return impl_->window.get(); }
GtkWidget* GtkRenderer::rootWidget() const noexcept {
  const Element* root = impl_->reconciler.root();
  return root ? root->widget.get() : nullptr;
}
std::size_t GtkRenderer::createdCount() const noexcept { return impl_->reconciler.createdCount(); }
const std::string& GtkRenderer::styleSheet() const noexcept { return impl_->style.text(); }

GtkWidget* findByClass(GtkWidget* root, const char* cssClass) {
  if (!root) return nullptr;
  if (gtk_widget_has_css_class(root, cssClass)) return root;
  for (GtkWidget* c = gtk_widget_get_first_child(root); c; c = gtk_widget_get_next_sibling(c)) {
    if (GtkWidget* found = findByClass(c, cssClass)) return found;
  }
  return nullptr;
}

}  // namespace vd::gtk
