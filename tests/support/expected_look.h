// The window's look as the pixel tests of every host expect it, written out
// here on their own so that the tests do not read them back from the code
// under test. Colours are 0xAARRGGBB.
#pragma once

#include <cstdint>

namespace vd::testing {

// The screen background behind the spinner and the card.
inline constexpr std::uint32_t kScreenBackground = 0xFFF7FAFC;
// The cloud icon on the card: the card's only warning colour.
inline constexpr std::uint32_t kWarningOrange = 0xFFEA580C;
inline constexpr std::uint32_t kWhite = 0xFFFFFFFF;
// The card's 1 px border.
inline constexpr std::uint32_t kCardBorder = 0xFFDCE3EC;
inline constexpr int kCardWidth = 460;
inline constexpr int kSpinnerSize = 48;
inline constexpr int kBarHeight = 3;
// The floating Back button: its size and its inset from the bottom right.
inline constexpr int kFabSize = 40;
inline constexpr int kFabInset = 16;
// MD3 dialogs are 280 to 560 wide.
inline constexpr int kDialogMinWidth = 280;
inline constexpr int kDialogMaxWidth = 560;

// `color` at `opacity` over white, opaque.
inline std::uint32_t overWhite(std::uint32_t color, double opacity) {
  auto mix = [&](int shift) {
    return static_cast<std::uint32_t>(static_cast<double>((color >> shift) & 0xFF) * opacity + 255 * (1 - opacity) + 0.5);
  };
  return 0xFF000000u | mix(16) << 16 | mix(8) << 8 | mix(0);
}

}  // namespace vd::testing
