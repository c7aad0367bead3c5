// The one application-level style sheet of the window: the theme's CSS
// (colour roles and the MD3 look of GTK's own widgets) followed by the rules
// for colours that nodes carry themselves, which reach GTK's buttons as
// classes. Loaded again only when either part changed.
#pragma once

#include <gtk/gtk.h>

#include <map>
#include <memory>
#include <string>

#include "gobj/ref.h"
#include "ui/theme.h"

namespace vd::gtk {

class StyleSheet {
 public:
  // Installs the sheet on `display` for as long as this object lives.
  explicit StyleSheet(GdkDisplay* display);
  ~StyleSheet();
  StyleSheet(const StyleSheet&) = delete;
  StyleSheet& operator=(const StyleSheet&) = delete;

  // The theme of the application node; the same source again changes nothing.
  void setTheme(const std::shared_ptr<const ui::Theme>& source);
  const ui::Theme& theme() const noexcept { return theme_; }

  // The class "vd-<prefix>-<key>", whose rule sets `declarations` on our
  // buttons; `key` must tell different declarations apart.
  std::string buttonClass(const char* prefix, const std::string& key, const std::string& declarations);

  // Loads the sheet if a part of it changed since the last load.
  void commit();
  // The sheet as last loaded.
  const std::string& text() const noexcept { return text_; }

 private:
  gobj::Ref<GdkDisplay> display_;
  gobj::Ref<GtkCssProvider> provider_;
  std::shared_ptr<const ui::Theme> source_;
  ui::Theme theme_;
  std::string themeCss_;
  std::map<std::string, std::string> nodeRules_;  // class -> rule
  bool changed_ = false;
  std::string text_;
};

}  // namespace vd::gtk
