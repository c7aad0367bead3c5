#include "app/brand_theme.h"

namespace vd::app {

ui::Theme makeBrandTheme() {
  ui::Theme theme;
  theme.scheme = color::tonalSpotScheme(kBrandSeed, /*isDark=*/false, /*contrastLevel=*/0.0);
  theme.dark = false;
  theme.filledButton = ui::FilledButtonStyle{.cornerRadius = 16, .outlineWidth = 0, .labelWeight = 800};
  theme.locale = "en-US";
  theme.rightToLeft = false;
  return theme;
}

}  // namespace vd::app
