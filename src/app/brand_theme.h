// The brand's look: one light Material Design 3 theme for every system setting.
#pragma once

#include "color/color_scheme.h"
#include "ui/theme.h"

namespace vd::app {

// The brand blue that the whole colour scheme is derived from.
inline constexpr color::Argb kBrandSeed = 0xFF0F7BF2;

// Light tonal-spot scheme at standard contrast, even when the system is dark,
// with the brand's filled-button look (radius 16, no outline, weight 800).
ui::Theme makeBrandTheme();

}  // namespace vd::app
