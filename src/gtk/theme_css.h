// The theme's colour scheme turned into the one application-level style
// sheet: every MD3 colour role as a named colour (@vd_primary, ...) and the
// rules that give GTK's own widgets the MD3 look.
#pragma once

#include <cstdint>
#include <string>

#include "ui/theme.h"

namespace vd::gtk {

// "#rrggbb" for an opaque colour, "rgba(r,g,b,a)" otherwise.
std::string cssColor(std::uint32_t argb);

std::string themeCss(const ui::Theme& theme);

}  // namespace vd::gtk
