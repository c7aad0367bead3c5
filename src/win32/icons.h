// The Material icons by name, as the same path segments the GTK host draws:
// the SVG files in assets/icons are compiled in and parsed once each.
#pragma once

#include <string_view>
#include <vector>

#include "ui/svg_path.h"

namespace vd::win32 {

// Null for a name that is not compiled in (or empty).
const std::vector<ui::PathOp>* iconPath(std::string_view name);

}  // namespace vd::win32
