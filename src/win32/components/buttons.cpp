// The MD3 buttons: filled, outlined and text buttons with an icon and a
// label (or only an icon, named by its tooltip), and the small floating
// action button; their state layers, shadows and the keyboard's focus ring.
#include <cmath>

#include "ui/metrics.h"
#include "win32/components/painters.h"
#include "win32/icons.h"

namespace vd::win32::components {

using ui::NodeKind;
namespace m = ui::metrics;

namespace {

// Whole logical pixels, as GTK allocates.
float snap(float v) { return std::floor(v); }

}  // namespace

// Works out a button's colours and measures without drawing, so paintButton needs no cases for
// them. Fields a case leaves alone stay 0: a text button has no background, border colour or
// border width. For node colours, 0 means unset and the theme's role is used instead.
ButtonLook buttonLook(const Element& e, const ui::Theme& theme, bool inSnackbar) {
  const auto& s = theme.scheme;
  const ui::Node& n = e.node;
  const bool enabled = e.enabled();
  const Argb disabled = withAlpha(s.onSurface, m::kDisabledContentOpacity);
  ButtonLook look;
  // The radius for outlined and text buttons; the filled button and the floating one replace it
  // below.
  look.radius = px(m::kButtonRadius);
  switch (e.kind) {
    case NodeKind::FilledButton:
      look.radius = px(theme.filledButton.cornerRadius);
      look.borderWidth = px(theme.filledButton.outlineWidth);
      look.background = enabled ? s.primary : withAlpha(s.onSurface, m::kDisabledContainerOpacity);
      look.foreground = enabled ? s.onPrimary : disabled;
      look.stateBase = s.onPrimary;
      break;
    case NodeKind::OutlinedButton:
      look.foreground = enabled ? (n.color ? n.color : s.primary) : disabled;
      look.border = n.borderColor ? n.borderColor : s.outline;
      // A node without a width of its own still gets a one pixel outline.
      look.borderWidth = n.borderWidth > 0 ? px(n.borderWidth) : 1;
      look.stateBase = s.primary;
      break;
    case NodeKind::TextButton:
      // Tested before the plain icon-only case, since both have iconOnly set and the snackbar's
      // inverse surface needs the inverse colours.
      if (e.iconOnly && inSnackbar) {
        look.foreground = s.inverseOnSurface;
        look.stateBase = s.inverseOnSurface;
      } else if (e.iconOnly) {
        look.foreground = enabled ? s.onSurfaceVariant : withAlpha(s.onSurfaceVariant, m::kDisabledContentOpacity);
        look.stateBase = s.onSurfaceVariant;
      } else {
        look.foreground = enabled ? (inSnackbar ? s.inversePrimary : s.primary) : disabled;
        look.stateBase = inSnackbar ? s.inversePrimary : s.primary;
      }
      break;
    case NodeKind::SmallFab:
      look.radius = px(m::kFabRadius);
      look.background = n.background ? n.background : s.primaryContainer;
      look.foreground = n.color ? n.color : s.primary;
      look.stateBase = s.primary;
      break;
    default:
      break;
  }
  return look;
}

// Draws from the bottom up: shadow, container, state layer, border, focus ring, then icon and
// label. Each step covers part of the one before, so the order matters: a shadow drawn later would
// darken the container.
void paintButton(const PaintContext& c, Element& e, bool inSnackbar) {
  Painter& p = c.painter;
  const Rect r = e.rect;
  const ButtonLook look = buttonLook(e, c.theme, inSnackbar);
  const bool focused = c.states.ringOn(e);
  // Both must match, so a press whose pointer has slid off the button loses its pressed look until
  // the pointer comes back.
  const bool pressedNow = e.serial == c.states.pressed && e.serial == c.states.hover;
  const bool hovered = e.serial == c.states.hover && e.enabled();
  const Argb shade = c.theme.scheme.shadow;
  if (e.kind == NodeKind::SmallFab) {
    p.shadow(r, look.radius, shadowOf(hovered ? m::kAmbientShadowRaised : m::kAmbientShadow, shade));
    p.shadow(r, look.radius, shadowOf(hovered ? m::kKeyShadowRaised : m::kKeyShadow, shade));
  } else if (e.kind == NodeKind::FilledButton && hovered && !pressedNow) {
    p.shadow(r, look.radius, shadowOf(m::kAmbientShadow, shade));
  }
  p.fill(r, look.background, look.radius);
  if (e.enabled()) {
    // One layer at most is drawn. Pressed or ringed wins over hovered, and the opacities are not
    // added up.
    const double opacity = pressedNow || focused ? m::kPressedOpacity : hovered ? m::kHoverOpacity : 0;
    if (opacity > 0) p.fill(r, withAlpha(look.stateBase, opacity), look.radius);
  }
  p.border(r, look.border, look.radius, look.borderWidth);
  if (focused) {
    // The ring lies outside the button, so its box grows by `out` on each side and its radius by
    // the same amount, which keeps the corners concentric. If `out` were 5, a 100 by 40 button
    // would get a 110 by 50 ring.
    const float out = px(m::kFocusRingOffset + m::kFocusRingWidth);
    p.border(Rect{r.x - out, r.y - out, r.w + 2 * out, r.h + 2 * out}, c.theme.scheme.secondary, look.radius + out,
             px(m::kFocusRingWidth));
  }
  // Icon and label, centred together.
  const auto* glyph = iconPath(e.node.icon);
  // With no label to make room for, the icon alone is centred, at the floating button's icon size.
  if (e.kind == NodeKind::SmallFab || e.iconOnly) {
    const float size = px(m::kFabIcon);
    if (glyph) p.icon(*glyph, r.x + snap((r.w - size) / 2), r.y + snap((r.h - size) / 2), size, look.foreground);
    return;
  }
  const float icon = px(m::kButtonIcon), gap = px(m::kButtonIconGap);
  const float textW = e.label.naturalWidth(c.fonts);
  // The gap counts only between an icon and a label. With an icon of 18, a gap of 8 and a text of
  // 60 the content is 86 wide, and in a 120 wide button it starts 17 from the left.
  const float contentW = (glyph ? icon : 0) + (glyph && textW > 0 ? gap : 0) + textW;
  float x = r.x + snap((r.w - contentW) / 2);
  if (glyph) {
    p.icon(*glyph, x, r.y + snap((r.h - icon) / 2), icon, look.foreground);
    x += icon + gap;
  }
  // The layout and the height below use the same width, so the height is that of the text drawn. A
  // null layout draws no label.
  if (IDWriteTextLayout* layout = e.label.layoutFor(c.fonts, textW + 1)) {
    const float th = e.label.heightFor(c.fonts, textW + 1);
    p.text(layout, x, r.y + std::round((r.h - th) / 2), look.foreground);
  }
}

}  // namespace vd::win32::components
