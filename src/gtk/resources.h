// The client's compiled-in assets: the Material icons and the application icon.
#pragma once

namespace vd::gtk {

inline constexpr const char* kResourcePrefix = "/dev/velorin/Duvoru";
// The application icon's name in the icon theme: the application id, as
// the desktop entry and the installed theme name it.
inline constexpr const char* kAppIconName = "dev.velorin.Duvoru";

// Registers the compiled-in resource bundle once per process.
void ensureResources();

}  // namespace vd::gtk
