/*
 * Holds the rule for each colour role as a table row: palette, tone function, background flag, up
 * to two background functions, contrast curve and optional tone pair. makeTable() fills the rows,
 * using addFamily() for the accent families that share a pattern, and dynamicColor() builds the
 * table on first use and returns rows by reference. Rows name other roles through functions
 * instead of holding tones, so nothing is resolved here and the order of the set() calls does not
 * matter.
 */
#include "color/dynamiccolor/material_dynamic_colors.h"

#include <array>

namespace vd::color::dynamiccolor {
namespace {

using P = PaletteRole;
using Table = std::array<DynamicColor, kRoleCount>;

// Contrast goals shared by many roles.
constexpr ContrastCurve kText{4.5, 7.0, 11.0, 21.0};             // text on its own fill
// At the standard level the goal is 4.5, and tone 30 on a tone 90 container reaches about 7.2, so
// the preferred tone is kept. At level 0.25 the goal is halfway from 4.5 to 7.0, that is 5.75.
constexpr ContrastCurve kTextOnContainer{3.0, 4.5, 7.0, 11.0};   // text on a container
// The light accent only just passes at the standard level: tone 40 on surfaceDim at 87 gives about
// 4.6 against a goal of 4.5. Darkening surfaceDim or raising the accent tone slightly would make
// the resolver move the accent.
constexpr ContrastCurve kAccent{3.0, 4.5, 7.0, 7.0};             // accents on surfaces
// Any two tones have a ratio of at least 1.0, so at the standard level this goal moves no
// container. Above 0 it starts to bite, reaching 2.0 at level 0.25.
constexpr ContrastCurve kContainer{1.0, 1.0, 3.0, 4.5};          // containers on surfaces

// Tone rules. Most roles take one tone in light schemes and another in dark.
template <double Light, double Dark>
double lightDark(const DynamicScheme& s) {
  return s.isDark ? Dark : Light;
}

// The scheme parameter goes unused but keeps the signature equal to the other tone rules, so it
// fits the same table slot. The tone is only the preferred one; the resolver may still move it for
// contrast.
template <double Tone>
double constant(const DynamicScheme&) {
  return Tone;
}

// Surfaces that spread apart as contrast rises.
template <ContrastCurve Light, ContrastCurve Dark>
double lightDarkCurve(const DynamicScheme& s) {
  // The curve holds tones here, not ratios. For surfaceDim in a light scheme, level 0.75 lies
  // midway between 80 and 75 and gives 77.5.
  return (s.isDark ? Dark : Light).get(s.contrastLevel);
}

// Wraps a fixed role as a function of the scheme, which is the form the background slots take.
template <Role R>
Role always(const DynamicScheme&) {
  return R;
}

// Accents are checked against the surface closest to them in tone: the
// dimmest surface in light schemes, the brightest in dark ones.
Role highestSurface(const DynamicScheme& s) {
  // Both of these roles have no background of their own, so the resolver's recursion from text to
  // accent to surface ends here.
  return s.isDark ? Role::surfaceBright : Role::surfaceDim;
}

// The enum value is the array index and is not checked, so role values must stay below kRoleCount.
// A second call for the same role replaces the earlier row.
void set(Table& t, Role r, const DynamicColor& c) { t[static_cast<std::size_t>(r)] = c; }

// An accent family: the accent, its container, text on each, and the
// "fixed" pair whose tones do not change between light and dark schemes.
template <PaletteRole Pal, Role Accent, Role OnAccent, Role Container, Role OnContainer,
          Role Fixed, Role FixedDim, Role OnFixed, Role OnFixedVariant>
void addFamily(Table& t) {
  // The container is nearer the background, the accent 10 tones beyond it.
  constexpr ToneDeltaPair accentPair{Container, Accent, 10.0, TonePolarity::nearer, false};
  // Polarity "lighter" keeps Fixed the lighter of the two in both modes: it counts as the nearer
  // role in light schemes and the farther one in dark schemes. The preferred tones 90 and 80 are
  // exactly 10 apart, so the distance rule leaves them alone at the standard level.
  constexpr ToneDeltaPair fixedPair{Fixed, FixedDim, 10.0, TonePolarity::lighter, true};
  set(t, Accent, {Pal, lightDark<40.0, 80.0>, true, highestSurface, nullptr, kAccent, accentPair});
  set(t, OnAccent, {Pal, lightDark<100.0, 20.0>, false, always<Accent>, nullptr, kText, {}});
  set(t, Container,
      {Pal, lightDark<90.0, 30.0>, true, highestSurface, nullptr, kContainer, accentPair});
  set(t, OnContainer,
      {Pal, lightDark<30.0, 90.0>, false, always<Container>, nullptr, kTextOnContainer, {}});
  set(t, Fixed, {Pal, constant<90.0>, true, highestSurface, nullptr, kContainer, fixedPair});
  set(t, FixedDim, {Pal, constant<80.0>, true, highestSurface, nullptr, kContainer, fixedPair});
  set(t, OnFixed, {Pal, constant<10.0>, false, always<FixedDim>, always<Fixed>, kText, {}});
  set(t, OnFixedVariant,
      {Pal, constant<30.0>, false, always<FixedDim>, always<Fixed>, kTextOnContainer, {}});
}

// A row whose last two fields are empty has neither contrast goal nor partner, so its tone
// function alone decides the result. The boolean makes an unpaired role with a contrast goal avoid
// tones 50..59; outline passes false, which lets it stay at its light tone of 50.
Table makeTable() {
  Table t{};
  set(t, Role::background, {P::neutral, lightDark<98.0, 6.0>, true, nullptr, nullptr, {}, {}});
  set(t, Role::onBackground,
      {P::neutral, lightDark<10.0, 90.0>, false, always<Role::background>, nullptr,
       ContrastCurve{3.0, 3.0, 4.5, 7.0}, {}});
  set(t, Role::surface, {P::neutral, lightDark<98.0, 6.0>, true, nullptr, nullptr, {}, {}});
  set(t, Role::surfaceDim,
      {P::neutral, lightDarkCurve<ContrastCurve{87, 87, 80, 75}, ContrastCurve{6, 6, 6, 6}>, true,
       nullptr, nullptr, {}, {}});
  set(t, Role::surfaceBright,
      {P::neutral, lightDarkCurve<ContrastCurve{98, 98, 98, 98}, ContrastCurve{24, 24, 29, 34}>,
       true, nullptr, nullptr, {}, {}});
  set(t, Role::surfaceContainerLowest,
      {P::neutral, lightDarkCurve<ContrastCurve{100, 100, 100, 100}, ContrastCurve{4, 4, 2, 0}>,
       true, nullptr, nullptr, {}, {}});
  set(t, Role::surfaceContainerLow,
      {P::neutral, lightDarkCurve<ContrastCurve{96, 96, 96, 95}, ContrastCurve{10, 10, 11, 12}>,
       true, nullptr, nullptr, {}, {}});
  set(t, Role::surfaceContainer,
      {P::neutral, lightDarkCurve<ContrastCurve{94, 94, 92, 90}, ContrastCurve{12, 12, 16, 20}>,
       true, nullptr, nullptr, {}, {}});
  set(t, Role::surfaceContainerHigh,
      {P::neutral, lightDarkCurve<ContrastCurve{92, 92, 88, 85}, ContrastCurve{17, 17, 21, 25}>,
       true, nullptr, nullptr, {}, {}});
  set(t, Role::surfaceContainerHighest,
      {P::neutral, lightDarkCurve<ContrastCurve{90, 90, 84, 80}, ContrastCurve{22, 22, 26, 30}>,
       true, nullptr, nullptr, {}, {}});
  set(t, Role::onSurface,
      {P::neutral, lightDark<10.0, 90.0>, false, highestSurface, nullptr, ContrastCurve{4.5, 7, 11, 21},
       {}});
  set(t, Role::surfaceVariant, {P::neutralVariant, lightDark<90.0, 30.0>, true, nullptr, nullptr, {}, {}});
  set(t, Role::onSurfaceVariant,
      {P::neutralVariant, lightDark<30.0, 80.0>, false, highestSurface, nullptr, kTextOnContainer, {}});
  set(t, Role::inverseSurface, {P::neutral, lightDark<20.0, 90.0>, true, nullptr, nullptr, {}, {}});
  set(t, Role::inverseOnSurface,
      {P::neutral, lightDark<95.0, 20.0>, false, always<Role::inverseSurface>, nullptr, kText, {}});
  set(t, Role::outline,
      {P::neutralVariant, lightDark<50.0, 60.0>, false, highestSurface, nullptr,
       ContrastCurve{1.5, 3.0, 4.5, 7.0}, {}});
  set(t, Role::outlineVariant,
      {P::neutralVariant, lightDark<80.0, 30.0>, false, highestSurface, nullptr, kContainer, {}});
  set(t, Role::shadow, {P::neutral, constant<0.0>, false, nullptr, nullptr, {}, {}});
  set(t, Role::scrim, {P::neutral, constant<0.0>, false, nullptr, nullptr, {}, {}});
  set(t, Role::surfaceTint, {P::primary, lightDark<40.0, 80.0>, true, nullptr, nullptr, {}, {}});
  set(t, Role::inversePrimary,
      {P::primary, lightDark<80.0, 40.0>, false, always<Role::inverseSurface>, nullptr, kAccent, {}});

  // The eight role arguments share one type, so two in the wrong order would compile and silently
  // swap their rules. They must follow the template's order: accent, container, fixed pair, each
  // with its text.
  addFamily<P::primary, Role::primary, Role::onPrimary, Role::primaryContainer,
            Role::onPrimaryContainer, Role::primaryFixed, Role::primaryFixedDim,
            Role::onPrimaryFixed, Role::onPrimaryFixedVariant>(t);
  addFamily<P::secondary, Role::secondary, Role::onSecondary, Role::secondaryContainer,
            Role::onSecondaryContainer, Role::secondaryFixed, Role::secondaryFixedDim,
            Role::onSecondaryFixed, Role::onSecondaryFixedVariant>(t);
  // The three families use the same tones and goals and differ only in palette, so a change inside
  // addFamily() reaches all of them; the error rows below repeat the accent pattern by hand and
  // need the same edit.
  addFamily<P::tertiary, Role::tertiary, Role::onTertiary, Role::tertiaryContainer,
            Role::onTertiaryContainer, Role::tertiaryFixed, Role::tertiaryFixedDim,
            Role::onTertiaryFixed, Role::onTertiaryFixedVariant>(t);

  // Error is a family without fixed roles.
  constexpr ToneDeltaPair errorPair{Role::errorContainer, Role::error, 10.0, TonePolarity::nearer,
                                    false};
  set(t, Role::error,
      {P::error, lightDark<40.0, 80.0>, true, highestSurface, nullptr, kAccent, errorPair});
  set(t, Role::onError, {P::error, lightDark<100.0, 20.0>, false, always<Role::error>, nullptr, kText, {}});
  set(t, Role::errorContainer,
      {P::error, lightDark<90.0, 30.0>, true, highestSurface, nullptr, kContainer, errorPair});
  set(t, Role::onErrorContainer,
      {P::error, lightDark<30.0, 90.0>, false, always<Role::errorContainer>, nullptr, kTextOnContainer,
       {}});
  // A role added to the enum needs a set() call before this point, otherwise it keeps the empty
  // row from the initialisation above.
  return t;
}

}  // namespace

// The table is built on the first call, with initialisation guarded by the language against
// concurrent first use, and lives until the program ends. Callers can therefore hold several row
// references at once, as pairTone() does for the two roles of a pair.
const DynamicColor& dynamicColor(Role role) {
  static const Table table = makeTable();
  return table[static_cast<std::size_t>(role)];
}

}  // namespace vd::color::dynamiccolor
