// Resolves colour roles against a scheme: the preferred tone of each role,
// moved as little as needed to meet its contrast goal and its pair distance.
#pragma once

#include <array>
#include <optional>

#include "color/dynamiccolor/dynamic_scheme.h"
#include "color/dynamiccolor/material_dynamic_colors.h"

namespace vd::color::dynamiccolor {

// Text on a tone that rounds below 60 is drawn light, otherwise dark. Fills
// and paired roles avoid tones 50..59, where neither white nor black text
// gets much above 4.5:1.
bool tonePrefersLightForeground(double tone);

// The tone, lighter or darker than bgTone, that reaches `ratio` (1..21)
// against it, preferring the side that text on bgTone would naturally take.
double foregroundTone(double bgTone, double ratio);

// Evaluates roles of one scheme. Roles refer to each other (text to its
// container, accents to the surfaces), so tones are memoised per role.
class RoleResolver {
 public:
  explicit RoleResolver(const DynamicScheme& scheme) : scheme_(scheme) {}

  double tone(Role role);  // 0..100
  Argb argb(Role role);

 private:
  double computeTone(Role role);
  double pairTone(Role role, const DynamicColor& color, const ToneDeltaPair& pair);
  const palettes::TonalPalette& palette(PaletteRole role) const;

  const DynamicScheme& scheme_;
  std::array<std::optional<double>, kRoleCount> tones_{};
};

}  // namespace vd::color::dynamiccolor
