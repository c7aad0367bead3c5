// Checks the colour module against vectors generated from the reference
// implementation (tools/color-vectors), plus the behaviour the product relies
// on directly: the brand primary and clamping of out-of-range input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>

#include "color/cam/hct.h"
#include "color/color_scheme.h"
#include "color/palettes/tonal_palette.h"
#include "json_reader.h"

namespace vd::color {
namespace {

using testing::JsonParser;
using testing::JsonValue;

const JsonValue& vectors() {
  static const JsonValue root = [] {
    // stdio rather than iostream iterators: GCC 12 at -O3 reports a false
    // null dereference inside istreambuf_iterator.
    std::FILE* file = std::fopen(VD_COLOR_VECTORS, "rb");
    if (file == nullptr) throw std::runtime_error("cannot open " VD_COLOR_VECTORS);
    std::string text;
    char chunk[65536];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) text.append(chunk, n);
    std::fclose(file);
    return JsonParser(text).parse();
  }();
  return root;
}

std::string hex(Argb argb) {
  char buf[11];
  std::snprintf(buf, sizeof buf, "0x%08X", argb);
  return buf;
}

// Reports ARGB mismatches per channel, so an off-by-one is visible at a glance.
::testing::AssertionResult sameArgb(Argb expected, Argb actual) {
  if (expected == actual) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "expected " << hex(expected) << ", got " << hex(actual);
}

using RoleMember = Argb ColorScheme::*;
const std::pair<const char*, RoleMember> kRoles[] = {
    {"primary", &ColorScheme::primary},
    {"onPrimary", &ColorScheme::onPrimary},
    {"primaryContainer", &ColorScheme::primaryContainer},
    {"onPrimaryContainer", &ColorScheme::onPrimaryContainer},
    {"inversePrimary", &ColorScheme::inversePrimary},
    {"primaryFixed", &ColorScheme::primaryFixed},
    {"primaryFixedDim", &ColorScheme::primaryFixedDim},
    {"onPrimaryFixed", &ColorScheme::onPrimaryFixed},
    {"onPrimaryFixedVariant", &ColorScheme::onPrimaryFixedVariant},
    {"secondary", &ColorScheme::secondary},
    {"onSecondary", &ColorScheme::onSecondary},
    {"secondaryContainer", &ColorScheme::secondaryContainer},
    {"onSecondaryContainer", &ColorScheme::onSecondaryContainer},
    {"secondaryFixed", &ColorScheme::secondaryFixed},
    {"secondaryFixedDim", &ColorScheme::secondaryFixedDim},
    {"onSecondaryFixed", &ColorScheme::onSecondaryFixed},
    {"onSecondaryFixedVariant", &ColorScheme::onSecondaryFixedVariant},
    {"tertiary", &ColorScheme::tertiary},
    {"onTertiary", &ColorScheme::onTertiary},
    {"tertiaryContainer", &ColorScheme::tertiaryContainer},
    {"onTertiaryContainer", &ColorScheme::onTertiaryContainer},
    {"tertiaryFixed", &ColorScheme::tertiaryFixed},
    {"tertiaryFixedDim", &ColorScheme::tertiaryFixedDim},
    {"onTertiaryFixed", &ColorScheme::onTertiaryFixed},
    {"onTertiaryFixedVariant", &ColorScheme::onTertiaryFixedVariant},
    {"error", &ColorScheme::error},
    {"onError", &ColorScheme::onError},
    {"errorContainer", &ColorScheme::errorContainer},
    {"onErrorContainer", &ColorScheme::onErrorContainer},
    {"background", &ColorScheme::background},
    {"onBackground", &ColorScheme::onBackground},
    {"surface", &ColorScheme::surface},
    {"onSurface", &ColorScheme::onSurface},
    {"surfaceVariant", &ColorScheme::surfaceVariant},
    {"onSurfaceVariant", &ColorScheme::onSurfaceVariant},
    {"surfaceDim", &ColorScheme::surfaceDim},
    {"surfaceBright", &ColorScheme::surfaceBright},
    {"surfaceContainerLowest", &ColorScheme::surfaceContainerLowest},
    {"surfaceContainerLow", &ColorScheme::surfaceContainerLow},
    {"surfaceContainer", &ColorScheme::surfaceContainer},
    {"surfaceContainerHigh", &ColorScheme::surfaceContainerHigh},
    {"surfaceContainerHighest", &ColorScheme::surfaceContainerHighest},
    {"inverseSurface", &ColorScheme::inverseSurface},
    {"inverseOnSurface", &ColorScheme::inverseOnSurface},
    {"surfaceTint", &ColorScheme::surfaceTint},
    {"outline", &ColorScheme::outline},
    {"outlineVariant", &ColorScheme::outlineVariant},
    {"shadow", &ColorScheme::shadow},
    {"scrim", &ColorScheme::scrim},
};

// The progress bar, the Back icon and "Open home" are drawn in this role.
TEST(BrandTheme, PrimaryOfTheBrandSeedIsTheReferenceBlue) {
  EXPECT_TRUE(sameArgb(0xFF415E91, tonalSpotScheme(0xFF0F7BF2, false, 0.0).primary));
}

// Guards against a role the struct has but the vectors do not (or the
// reverse), which would let a role go unchecked.
TEST(ReferenceSchemes, VectorsNameExactlyTheRolesOfColorScheme) {
  const JsonValue& names = vectors()["roles"];
  ASSERT_EQ(names.items.size(), std::size(kRoles));
  static_assert(sizeof(ColorScheme) == std::size(kRoles) * sizeof(Argb));
  for (std::size_t i = 0; i < std::size(kRoles); ++i) {
    EXPECT_EQ(names.items[i].text, kRoles[i].first);
  }
}

TEST(ReferenceSchemes, EveryRoleOfEverySchemeMatchesExactly) {
  const JsonValue& schemes = vectors()["schemes"];
  ASSERT_GE(schemes.items.size(), 30u);
  for (const JsonValue& v : schemes.items) {
    const Argb seed = v["seed"].argb();
    const bool isDark = v["isDark"].boolean;
    const double contrast = v["contrast"].number();
    SCOPED_TRACE("seed " + hex(seed) + (isDark ? " dark" : " light") + " contrast " +
                 v["contrast"].text);
    const ColorScheme scheme = tonalSpotScheme(seed, isDark, contrast);
    for (const auto& [name, member] : kRoles) {
      EXPECT_TRUE(sameArgb(v["roles"][name].argb(), scheme.*member)) << name;
    }
  }
}

// The reference's own tests accept hue, chroma and tone to two decimals and
// demand the exact colour back after ARGB -> HCT -> ARGB. We hold the values
// far tighter: the only expected difference is libm rounding (V8's fdlibm
// against glibc), observed below 1e-11, so anything near this bound is a
// formula fault that the 8-bit scheme vectors might not expose.
constexpr double kHctTolerance = 1e-9;

TEST(Hct, ArgbToHctMatchesReferenceAndRoundTripsExactly) {
  for (const JsonValue& v : vectors()["argbToHct"].items) {
    const Argb argb = v["argb"].argb();
    SCOPED_TRACE(hex(argb));
    const cam::Hct hct = cam::Hct::fromArgb(argb);
    EXPECT_NEAR(hct.hue(), v["hue"].number(), kHctTolerance);
    EXPECT_NEAR(hct.chroma(), v["chroma"].number(), kHctTolerance);
    EXPECT_NEAR(hct.tone(), v["tone"].number(), kHctTolerance);
    EXPECT_TRUE(sameArgb(argb, cam::Hct::from(hct.hue(), hct.chroma(), hct.tone()).toArgb()));
  }
}

// Includes requests outside sRGB (chroma beyond the gamut) and outside the
// ranges (negative chroma, tones below 0 and above 100, hues beyond 360).
TEST(Hct, HctToArgbMatchesReferenceExactly) {
  for (const JsonValue& v : vectors()["hctToArgb"].items) {
    SCOPED_TRACE("hct " + v["hue"].text + " " + v["chroma"].text + " " + v["tone"].text);
    EXPECT_TRUE(sameArgb(
        v["argb"].argb(),
        cam::Hct::from(v["hue"].number(), v["chroma"].number(), v["tone"].number()).toArgb()));
  }
}

// Covers the yellow hues whose tone 99 the reference averages from 98 and 100.
TEST(TonalPalette, TonesMatchReferenceExactly) {
  const JsonValue& tones = vectors()["paletteTones"];
  for (const JsonValue& v : vectors()["palettes"].items) {
    SCOPED_TRACE("palette " + v["hue"].text + " " + v["chroma"].text);
    const auto palette =
        palettes::TonalPalette::fromHueAndChroma(v["hue"].number(), v["chroma"].number());
    ASSERT_EQ(v["tones"].items.size(), tones.items.size());
    for (std::size_t i = 0; i < tones.items.size(); ++i) {
      EXPECT_TRUE(sameArgb(v["tones"].items[i].argb(), palette.tone(tones.items[i].number())))
          << "tone " << tones.items[i].text;
    }
  }
}

// Out-of-range contrast must behave as the nearest end of the range, not
// extrapolate the contrast curves (which would push tones past 0 or 100);
// NaN, which fails every comparison, as standard contrast.
TEST(ClampedInput, ContrastLevelOutsideRangeActsAsTheNearestEnd) {
  const struct {
    double given;
    double asIf;
  } cases[] = {{1.5, 1.0}, {100.0, 1.0}, {-1.5, -1.0}, {-100.0, -1.0}, {std::nan(""), 0.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    for (const bool isDark : {false, true}) {
      const ColorScheme got = tonalSpotScheme(0xFF0F7BF2, isDark, c.given);
      const ColorScheme want = tonalSpotScheme(0xFF0F7BF2, isDark, c.asIf);
      for (const auto& [name, member] : kRoles) {
        EXPECT_TRUE(sameArgb(want.*member, got.*member)) << name;
      }
    }
  }
}

}  // namespace
}  // namespace vd::color
