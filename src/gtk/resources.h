// The client's compiled-in assets: the Material icons and the application icon.
#pragma once

namespace vd::gtk {

inline constexpr const char* kResourcePrefix = "/dev/velorin/Duvoru";
// The application icon's name in the icon theme.
inline constexpr const char* kAppIconName = "velorin-duvoru";

// Registers the compiled-in resource bundle once per process.
void ensureResources();

}  // namespace vd::gtk
