// What the drawn widgets share: colours as the description tree carries them
// (0xAARRGGBB), whole device-independent pixels, and GObject's type macro.
#pragma once

#include <gtk/gtk.h>

#include <cmath>
#include <cstdint>

namespace vd::gtk {

using Argb = std::uint32_t;

inline GdkRGBA toRgba(Argb argb) {
  return GdkRGBA{static_cast<float>((argb >> 16) & 0xFF) / 255.0f, static_cast<float>((argb >> 8) & 0xFF) / 255.0f,
                 static_cast<float>(argb & 0xFF) / 255.0f, static_cast<float>((argb >> 24) & 0xFF) / 255.0f};
}

// `argb` at `opacity`, its own alpha replaced.
inline Argb withOpacity(Argb argb, double opacity) {
  return (argb & 0x00FFFFFFu) | (static_cast<Argb>(std::lround(opacity * 255)) << 24);
}

// Sizes round up, so that a box never clips what it was asked to hold.
inline int px(double v) { return static_cast<int>(std::ceil(v)); }

}  // namespace vd::gtk

// GObject's type-definition macros cast function pointers C-style; that is
// GLib's idiom, confined to the one definition in each widget's file.
#define VD_DEFINE_WIDGET_TYPE(TypeName, type_name, PARENT)                          \
  _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wold-style-cast\"") \
      G_DEFINE_FINAL_TYPE(TypeName, type_name, PARENT) _Pragma("GCC diagnostic pop")
