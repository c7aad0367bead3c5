// The root of the window: the application object with its title, theme and
// locale, whose home is the workspace.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "app/brand_theme.h"
#include "ui/screen.h"

namespace vd::app {

// The service's login page, fixed when the client is built.
std::string startAddress();

class DedurudAzu final : public ui::StatefulScreen {
 public:
  using ThemeSource = std::function<ui::Theme()>;
  // The root derives its theme from `deriveTheme` when it is built, which
  // happens once per run: nothing the root reads ever changes.
  explicit DedurudAzu(ThemeSource deriveTheme = makeBrandTheme) : deriveTheme_(std::move(deriveTheme)) {}
  std::shared_ptr<ui::StateBase> createState() const override;
  const ThemeSource& deriveTheme() const noexcept { return deriveTheme_; }

 private:
  ThemeSource deriveTheme_;
};

}  // namespace vd::app
