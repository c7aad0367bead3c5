/*
 * Keeps one CSS provider on the display and rebuilds its text from two parts. setTheme and
 * buttonClass only store rules and set changed_; nothing reaches GTK until commit joins them and
 * reloads the provider. So commit must follow the calls of a render pass.
 */
#include "gtk/style_sheet.h"

#include <utility>

#include "gtk/theme_css.h"

namespace vd::gtk {

StyleSheet::StyleSheet(GdkDisplay* display)
    : display_(gobj::retain(display)), provider_(gobj::adopt(gtk_css_provider_new())) {
  gtk_style_context_add_provider_for_display(display_.get(), GTK_STYLE_PROVIDER(provider_.get()),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

StyleSheet::~StyleSheet() {
  gtk_style_context_remove_provider_for_display(display_.get(), GTK_STYLE_PROVIDER(provider_.get()));
}

void StyleSheet::setTheme(const std::shared_ptr<const ui::Theme>& source) {
  if (!source || source == source_) return;
  source_ = source;
  theme_ = *source;
  std::string css = themeCss(theme_);
  if (css == themeCss_) return;
  themeCss_ = std::move(css);
  changed_ = true;
}

std::string StyleSheet::buttonClass(const char* prefix, const std::string& key, const std::string& declarations) {
  std::string cls = std::string("vd-") + prefix + "-" + key;
  // emplace keeps an existing rule, so the same class with other declarations has no effect.
  if (nodeRules_.emplace(cls, "window.vd-window button." + cls + " { " + declarations + " }\n").second) {
    changed_ = true;
  }
  return cls;
}

void StyleSheet::commit() {
  if (!changed_) return;
  changed_ = false;
  text_ = themeCss_;
  // Node rules follow the theme, so they win at equal specificity.
  for (const auto& [cls, rule] : nodeRules_) text_ += rule;
  gtk_css_provider_load_from_data(provider_.get(), text_.c_str(), static_cast<gssize>(text_.size()));
}

}  // namespace vd::gtk
