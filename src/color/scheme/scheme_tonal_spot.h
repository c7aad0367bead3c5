// Tonal spot: the default Material You scheme. Calm colours: a primary of
// moderate chroma in the source hue, a muted secondary, and a tertiary 60°
// round the hue circle for contrast without clashing.
#pragma once

#include "color/dynamiccolor/dynamic_scheme.h"

namespace vd::color::scheme {

// contrastLevel is clamped to [-1, 1]. Only the palettes depend on the
// variant; the roles' rules are shared by all variants.
dynamiccolor::DynamicScheme tonalSpot(const cam::Hct& source, bool isDark, double contrastLevel);

}  // namespace vd::color::scheme
