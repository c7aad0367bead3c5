// Realises the description tree as GTK widgets inside one window.
//
// Each render reconciles the new tree against the previous one by position
// and node kind: a node whose kind (and, for a web view surface, source)
// matches keeps its widget, which is updated in place; only what is new is
// created, and only what is gone is destroyed. So a web view surface lives
// for as long as its screen shows it, whatever comes and goes around it.
//
// The pieces: a reconciler (reconciler.h) with one component per family of
// node kinds (component.h, components/), the style sheet (style_sheet.h),
// modal focus (modal_focus.h) and the window's keys (key_input.h).
#pragma once

#include <gtk/gtk.h>

#include <cstddef>
#include <memory>
#include <string>

#include "ui/node.h"
#include "ui/screen.h"

namespace vd::gtk {

class GtkRenderer final : public ui::Renderer {
 public:
  // Renders into `window` and installs the theme's style sheet on its display.
  explicit GtkRenderer(GtkWindow* window);
  ~GtkRenderer() override;
  GtkRenderer(const GtkRenderer&) = delete;
  GtkRenderer& operator=(const GtkRenderer&) = delete;

  void render(const ui::Node& tree) override;

  GtkWindow* window() const noexcept;
  // The widget of the tree's root, or null before the first render.
  GtkWidget* rootWidget() const noexcept;
  // How many widgets for nodes were created so far: reuse shows as no change.
  std::size_t createdCount() const noexcept;
  // The generated style sheet currently loaded.
  const std::string& styleSheet() const noexcept;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The first widget below `root` (itself included) that has `cssClass`, depth first.
GtkWidget* findByClass(GtkWidget* root, const char* cssClass);

}  // namespace vd::gtk
