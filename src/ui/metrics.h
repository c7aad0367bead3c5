// The Material Design 3 sizes of the controls this client draws, in logical
// pixels, and the opacities of their states. Both hosts read them: the GTK
// style sheet and widgets, and the Win32 painters and layout. A size changed
// here changes on both, so the two windows keep looking alike.
#pragma once

#include <cstdint>

namespace vd::ui::metrics {

// A box shadow: offset, blur, spread, and the shadow colour's opacity.
struct BoxShadow {
  double x = 0, y = 0, blur = 0, spread = 0;
  double opacity = 0;
};

// The two shadows of a level-1 floating surface (the floating button, the
// dialog, the snackbar, the find bar): a key shadow and an ambient one.
inline constexpr BoxShadow kKeyShadow{0, 1, 3, 0, 0.30};
inline constexpr BoxShadow kAmbientShadow{0, 4, 8, 3, 0.15};
// The floating button while the pointer is on it: raised one step.
inline constexpr BoxShadow kKeyShadowRaised{0, 2, 3, 0, 0.30};
inline constexpr BoxShadow kAmbientShadowRaised{0, 6, 10, 4, 0.15};

// State layers over a control, in its content colour.
inline constexpr double kHoverOpacity = 0.08;
inline constexpr double kPressedOpacity = 0.10;  // also focused
// A disabled control: its content, and a filled button's container.
inline constexpr double kDisabledContentOpacity = 0.38;
inline constexpr double kDisabledContainerOpacity = 0.12;
// The scrim under a dialog.
inline constexpr double kScrimOpacity = 0.32;

// The keyboard's focus ring, outside the control.
inline constexpr double kFocusRingWidth = 3;
inline constexpr double kFocusRingOffset = 2;

// Common buttons (filled, outlined, text).
inline constexpr double kButtonHeight = 40;
inline constexpr double kButtonRadius = 20;
inline constexpr double kButtonPadding = 24;      // filled and outlined, each side
inline constexpr double kTextButtonPadding = 12;  // each side
inline constexpr double kButtonIcon = 18;
inline constexpr double kButtonIconGap = 8;  // between the icon and the label
inline constexpr double kButtonLabelSize = 14;
inline constexpr int kButtonLabelWeight = 500;

// The small floating action button (the floating "Back" button) and the
// icon-only buttons (the snackbar's close, the find bar's).
inline constexpr double kFabSize = 40;
inline constexpr double kFabRadius = 12;
inline constexpr double kFabIcon = 24;
inline constexpr double kFabInset = 16;  // from the window's end and bottom edges

// Progress indicators.
inline constexpr double kCircularSize = 48;
inline constexpr double kCircularStroke = 4;
inline constexpr double kLinearHeight = 4;

// The basic dialog.
inline constexpr double kDialogRadius = 28;
inline constexpr double kDialogPadding = 24;
inline constexpr double kDialogMinWidth = 280;
inline constexpr double kDialogMaxWidth = 560;
inline constexpr double kDialogMargin = 24;       // kept free round it in the window
inline constexpr double kDialogSectionGap = 16;   // title, content, actions
inline constexpr double kDialogActionsTop = 8;    // more room above the actions
inline constexpr double kDialogActionGap = 8;
inline constexpr double kDialogTitleSize = 24;
inline constexpr double kDialogContentSize = 14;

// The snackbar, along the bottom edge on the start side, clear of the
// floating button's corner.
inline constexpr double kSnackbarRadius = 4;
inline constexpr double kSnackbarMinHeight = 48;
inline constexpr double kSnackbarMargin = 16;
inline constexpr double kSnackbarEndMargin = kFabInset + kFabSize + 16 + 16;
inline constexpr double kSnackbarMaxWidth = 600;
inline constexpr double kSnackbarPaddingStart = 16;
inline constexpr double kSnackbarPaddingEnd = 8;
inline constexpr double kSnackbarTextPadding = 14;  // above and below the message
inline constexpr double kSnackbarTextGap = 8;        // after the message
inline constexpr double kSnackbarActionGap = 4;
inline constexpr double kSnackbarTextSize = 14;

// Tooltips and the link's address bubble.
inline constexpr double kTooltipRadius = 4;
inline constexpr double kTooltipPaddingX = 8;
inline constexpr double kTooltipPaddingY = 4;
inline constexpr double kTooltipTextSize = 12;

// The find bar: a search field in a pill at the top end of the page.
inline constexpr double kFindBarMarginTop = 12;
inline constexpr double kFindBarMarginSide = 16;
inline constexpr double kFindBarRadius = 28;
inline constexpr double kFindBarMinHeight = 48;
inline constexpr double kFindBarPaddingY = 4;
inline constexpr double kFindBarPaddingStart = 4;
inline constexpr double kFindBarPaddingEnd = 8;
inline constexpr double kFindFieldHeight = 40;
inline constexpr double kFindFieldPaddingStart = 12;
inline constexpr double kFindFieldPaddingEnd = 8;
inline constexpr double kFindFieldTextSize = 16;
inline constexpr double kFindCountTextSize = 14;
inline constexpr double kFindCountMarginStart = 8;
inline constexpr double kFindCountMarginEnd = 4;
inline constexpr double kFindButtonSize = 40;
inline constexpr double kFindButtonIcon = 24;

}  // namespace vd::ui::metrics
