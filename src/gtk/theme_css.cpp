/*
 * Turns a ui::Theme into one string of GTK CSS. themeCss first writes each colour of the scheme as
 * a named colour, through cssColor, and then appends blocks of rules that refer to those names as
 * @vd_... The sizes in the rules are ${name} placeholders, which fillIn replaces with values
 * formatted by px, number and shadows, so the rules stay readable as CSS. The filled button's
 * shape comes from the theme itself and is joined in between two of those blocks. Nothing is kept
 * between calls: the result depends on the theme and on the constants in ui/metrics.h.
 */
#include "gtk/theme_css.h"

#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <string_view>
#include <utility>

#include "ui/metrics.h"

namespace vd::gtk {

// Takes a colour packed as 0xAARRGGBB and picks one of two CSS notations by its alpha byte: plain
// hex when it is opaque, rgba() for everything else, fully transparent included (0x00000000 gives
// rgba(0,0,0,0)).
std::string cssColor(std::uint32_t argb) {
  char buf[48];
  // Each byte is shifted down and masked: 0xFF6750A4 gives a = 255, r = 103, g = 80 and b = 164.
  // They are held as unsigned because the %x and %u formats below expect that type.
  const unsigned a = (argb >> 24) & 0xFF, r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
  if (a == 0xFF) {
    // The 02 keeps a leading zero, so that a channel of 5 is written as 05. Without it the string
    // would be shorter than six digits and mean another colour or none.
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", r, g, b);
  } else {
    // CSS wants the channels as 0 to 255 but the alpha as 0 to 1, hence the division. Dividing by
    // 255.0 rather than 255 matters: in integers every alpha below 255 would become 0.
    std::snprintf(buf, sizeof buf, "rgba(%u,%u,%u,%.4g)", r, g, b, a / 255.0);
  }
  return buf;
}

namespace {

namespace m = ui::metrics;

std::string number(double v) {
  char buf[32];
  // %g drops trailing zeros, so 40.0 is written as 40, where std::to_string would give 40.000000
  // for a double. It keeps six significant digits, which is ample for lengths and opacities.
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

// Always writes the unit, also for zero (0px); length() below is the variant that shortens zero to
// a bare 0.
std::string px(double v) { return number(v) + "px"; }

// A length as the sheet writes it: a bare 0, else in px.
std::string length(double v) { return v == 0 ? "0" : px(v); }

// A floating surface's key and ambient shadows, in the scheme's shadow colour.
std::string shadows(const m::BoxShadow& key, const m::BoxShadow& ambient) {
  std::string out;
  // The order counts: in a CSS shadow list the first entry is painted on top, so the key shadow
  // lies over the ambient one.
  for (const m::BoxShadow* s : {&key, &ambient}) {
    // The comma goes in only from the second shadow on, since out is still empty at the first.
    if (!out.empty()) out += ", ";
    // CSS reads these lengths by position: x offset, y offset, blur. An x of 0, a y of 1 and a
    // blur of 3 come out as 0 1px 3px.
    out += length(s->x) + ' ' + length(s->y) + ' ' + length(s->blur);
    // Spread is the optional fourth length and counts as 0 when absent, so it can be left out. It
    // must stay after the blur and before the colour part.
    if (s->spread != 0) out += ' ' + length(s->spread);
    out += " alpha(@vd_shadow, " + number(s->opacity) + ')';
  }
  return out;
}

// The rules name the sizes that both hosts draw as ${name}, so that they
// still read as CSS while the values come from ui/metrics.h.
using Values = std::initializer_list<std::pair<std::string_view, std::string>>;

// Copies the rules and swaps each ${name} for its value, so that padding: 0 ${kButtonPadding};
// becomes padding: 0 24px; if the value is 24px. Values is an initializer_list, so passing it
// copies no strings: the caller's list must outlive the call. An entry that no rule uses goes
// unnoticed, while a name without an entry ends the process.
std::string fillIn(std::string_view rules, Values values) {
  std::string out;
  // A guess at the final length to save reallocations, not a limit: the string still grows if the
  // values need more.
  out.reserve(rules.size() + rules.size() / 8);
  std::size_t at = 0;
  // Looks for the two characters ${ together, so the braces of ordinary CSS blocks pass through
  // untouched. The search starts at the end of the last placeholder, so inserted values are never
  // scanned for placeholders themselves.
  for (std::size_t open; (open = rules.find("${", at)) != std::string_view::npos;) {
    const std::size_t close = rules.find('}', open);
    // The 2 skips the ${ itself. If the closing brace is missing, close is npos and the length is
    // huge; substr cuts it at the end of the text, so the name is still valid to print in the
    // error below.
    const std::string_view name = rules.substr(open + 2, close - open - 2);
    // A linear search, in which the first entry wins if a name is listed twice.
    const auto* value = std::find_if(values.begin(), values.end(), [&](const auto& v) { return v.first == name; });
    if (close == std::string_view::npos || value == values.end()) {
      // g_error logs and aborts, so the lines below can use value and close without checking
      // again. A string_view has no terminating zero, hence the explicit length in the format.
      g_error("theme_css: no value for ${%.*s}", static_cast<int>(name.size()), name.data());
    }
    out += rules.substr(at, open - at);
    out += value->second;
    // Continues just after the closing brace, so the placeholder's own text is never copied.
    at = close + 1;
  }
  // The text after the last placeholder, or the whole of the rules when they have none.
  out += rules.substr(at);
  return out;
}

}  // namespace

// Every call builds the complete text anew. All blocks share the one list of sizes, so a new
// placeholder needs an entry there before any rule may use it.
std::string themeCss(const ui::Theme& theme) {
  const auto& s = theme.scheme;
  // The names are the contract with the rules: primary here is @vd_primary there. Renaming or
  // removing an entry means changing its uses too, because fillIn checks only ${...} placeholders
  // and would not notice an unknown @vd_ name.
  const std::pair<const char*, std::uint32_t> roles[] = {
      {"primary", s.primary}, {"on_primary", s.onPrimary}, {"primary_container", s.primaryContainer},
      {"on_primary_container", s.onPrimaryContainer}, {"secondary", s.secondary}, {"on_secondary", s.onSecondary},
      {"secondary_container", s.secondaryContainer}, {"on_secondary_container", s.onSecondaryContainer},
      {"tertiary", s.tertiary}, {"error", s.error}, {"on_error", s.onError}, {"background", s.background},
      {"on_background", s.onBackground}, {"surface", s.surface}, {"on_surface", s.onSurface},
      {"surface_variant", s.surfaceVariant}, {"on_surface_variant", s.onSurfaceVariant},
      {"surface_container_lowest", s.surfaceContainerLowest}, {"surface_container_low", s.surfaceContainerLow},
      {"surface_container", s.surfaceContainer}, {"surface_container_high", s.surfaceContainerHigh},
      {"surface_container_highest", s.surfaceContainerHighest}, {"inverse_surface", s.inverseSurface},
      {"inverse_on_surface", s.inverseOnSurface}, {"inverse_primary", s.inversePrimary}, {"outline", s.outline},
      {"outline_variant", s.outlineVariant}, {"shadow", s.shadow}, {"scrim", s.scrim},
  };
  std::string css;
  // Only a starting capacity; the string may grow past it.
  css.reserve(6000);
  for (const auto& [name, argb] : roles) {
    // Each pass writes one line, such as @define-color vd_primary #6750a4; for the value
    // 0xFF6750A4.
    css += "@define-color vd_";
    css += name;
    css += ' ';
    css += cssColor(argb);
    css += ";\n";
  }
  // These three belong to the theme and can differ from one theme to the next, unlike the metrics
  // constants in the list below. They are joined into their rule directly instead of going through
  // fillIn.
  const auto& fb = theme.filledButton;
  const std::string filledRadius = px(fb.cornerRadius);
  const std::string filledWeight = std::to_string(fb.labelWeight);
  // Used as the width of a transparent border: it takes up room in the button's box but draws no
  // line of its own.
  const std::string filledOutline = px(fb.outlineWidth);
  // What the rules still write out is this host's own: the window's base
  // text size, the labels' letter spacing, the filled button's lift on hover
  // and the link bubble's least height.
  const Values sizes = {
      {"kButtonHeight", px(m::kButtonHeight)},
      {"kButtonPadding", px(m::kButtonPadding)},
      {"kButtonRadius", px(m::kButtonRadius)},
      {"kButtonLabelWeight", std::to_string(m::kButtonLabelWeight)},
      {"kTextButtonPadding", px(m::kTextButtonPadding)},
      {"kFocusRingWidth", px(m::kFocusRingWidth)},
      {"kFocusRingOffset", px(m::kFocusRingOffset)},
      {"kHoverOpacity", number(m::kHoverOpacity)},
      {"kPressedOpacity", number(m::kPressedOpacity)},
      {"kDisabledContentOpacity", number(m::kDisabledContentOpacity)},
      {"kDisabledContainerOpacity", number(m::kDisabledContainerOpacity)},
      {"floatingShadow", shadows(m::kKeyShadow, m::kAmbientShadow)},
      {"raisedShadow", shadows(m::kKeyShadowRaised, m::kAmbientShadowRaised)},
      {"kFabSize", px(m::kFabSize)},
      {"kFabRadius", px(m::kFabRadius)},
      {"kDialogRadius", px(m::kDialogRadius)},
      {"kDialogPadding", px(m::kDialogPadding)},
      {"kDialogTitleSize", px(m::kDialogTitleSize)},
      {"kDialogContentSize", px(m::kDialogContentSize)},
      {"kSnackbarRadius", px(m::kSnackbarRadius)},
      {"kSnackbarPaddingStart", px(m::kSnackbarPaddingStart)},
      {"kSnackbarPaddingEnd", px(m::kSnackbarPaddingEnd)},
      {"kSnackbarMinHeight", px(m::kSnackbarMinHeight)},
      {"kSnackbarTextSize", px(m::kSnackbarTextSize)},
      {"kFindBarRadius", px(m::kFindBarRadius)},
      {"kFindBarPaddingY", px(m::kFindBarPaddingY)},
      {"kFindBarPaddingStart", px(m::kFindBarPaddingStart)},
      {"kFindBarPaddingEnd", px(m::kFindBarPaddingEnd)},
      {"kFindBarMinHeight", px(m::kFindBarMinHeight)},
      {"kFindFieldHeight", px(m::kFindFieldHeight)},
      {"kFindFieldPaddingStart", px(m::kFindFieldPaddingStart)},
      {"kFindFieldPaddingEnd", px(m::kFindFieldPaddingEnd)},
      {"kFindFieldTextSize", px(m::kFindFieldTextSize)},
      {"kFindCountTextSize", px(m::kFindCountTextSize)},
      {"kFindButtonSize", px(m::kFindButtonSize)},
      {"findButtonRadius", px(m::kFindButtonSize / 2)},  // round
      {"kTooltipRadius", px(m::kTooltipRadius)},
      {"kTooltipPaddingX", px(m::kTooltipPaddingX)},
      {"kTooltipPaddingY", px(m::kTooltipPaddingY)},
      {"kTooltipTextSize", px(m::kTooltipTextSize)},
  };

  // The base button rule clears GTK's border, shadow, background image and minimum width, so the
  // classes further down start from a plain button. Their selectors add a class and are therefore
  // more specific than this one, so they override it.
  css += fillIn(R"css(
window.vd-window, window.vd-window.background {
  background-color: @vd_surface;
  color: @vd_on_surface;
  font-family: Roboto, sans-serif;
  font-size: 14px;
}
window.vd-window label { color: inherit; }

window.vd-window button {
  min-height: ${kButtonHeight};
  min-width: 0;
  padding: 0 ${kButtonPadding};
  border-radius: ${kButtonRadius};
  border: none;
  box-shadow: none;
  background-image: none;
  text-shadow: none;
  -gtk-icon-shadow: none;
  font-weight: ${kButtonLabelWeight};
  letter-spacing: 0.1px;
  outline: 0 solid transparent;
  outline-offset: ${kFocusRingOffset};
  transition: background-color 150ms ease-out, box-shadow 150ms ease-out, outline-color 150ms ease-out;
}
window.vd-window button:focus-visible {
  outline: ${kFocusRingWidth} solid @vd_secondary;
  outline-offset: ${kFocusRingOffset};
}
)css",
                sizes);

  // The theme's filled-button look holds in every state: only the MD3 state
  // colours change, never the shape, the outline or the label's weight.
  css += "window.vd-window button.vd-filled, window.vd-window button.vd-filled:hover, "
         "window.vd-window button.vd-filled:active, window.vd-window button.vd-filled:focus, "
         "window.vd-window button.vd-filled:focus-visible, window.vd-window button.vd-filled:disabled {\n"
         "  border-radius: " + filledRadius + ";\n"
         "  border: " + filledOutline + " solid transparent;\n"
         "  font-weight: " + filledWeight + ";\n"
         "}\n";
  // The order of the state rules matters: hover, focus-visible, active and disabled are equally
  // specific, so the later one wins, and a button pressed under the pointer looks pressed. Filled
  // and floating buttons are tinted with a gradient of two equal stops, which lies over the
  // background colour instead of replacing it. Snackbar rules win over the plain vd-text ones
  // through their extra class. The tooltip rules at the end are not scoped to window.vd-window, so
  // they match every tooltip the sheet reaches.
  css += fillIn(R"css(
window.vd-window button.vd-filled { background-color: @vd_primary; color: @vd_on_primary; }
window.vd-window button.vd-filled:hover {
  background-image: linear-gradient(alpha(@vd_on_primary, ${kHoverOpacity}), alpha(@vd_on_primary, ${kHoverOpacity}));
  box-shadow: 0 1px 2px alpha(@vd_shadow, 0.3), 0 1px 3px 1px alpha(@vd_shadow, 0.15);
}
window.vd-window button.vd-filled:focus-visible {
  background-image: linear-gradient(alpha(@vd_on_primary, ${kPressedOpacity}), alpha(@vd_on_primary, ${kPressedOpacity}));
}
window.vd-window button.vd-filled:active {
  background-image: linear-gradient(alpha(@vd_on_primary, ${kPressedOpacity}), alpha(@vd_on_primary, ${kPressedOpacity}));
  box-shadow: none;
}
window.vd-window button.vd-filled:disabled {
  background-color: alpha(@vd_on_surface, ${kDisabledContainerOpacity});
  background-image: none;
  color: alpha(@vd_on_surface, ${kDisabledContentOpacity});
  box-shadow: none;
}
window.vd-window button.vd-filled:disabled label { color: alpha(@vd_on_surface, ${kDisabledContentOpacity}); }

window.vd-window button.vd-outlined { background-color: transparent; padding: 0 ${kButtonPadding}; }
window.vd-window button.vd-outlined:hover { background-color: alpha(@vd_primary, ${kHoverOpacity}); }
window.vd-window button.vd-outlined:active,
window.vd-window button.vd-outlined:focus-visible { background-color: alpha(@vd_primary, ${kPressedOpacity}); }

window.vd-window button.vd-text { background-color: transparent; color: @vd_primary; padding: 0 ${kTextButtonPadding}; }
window.vd-window button.vd-text:hover { background-color: alpha(@vd_primary, ${kHoverOpacity}); }
window.vd-window button.vd-text:active,
window.vd-window button.vd-text:focus-visible { background-color: alpha(@vd_primary, ${kPressedOpacity}); }

window.vd-window button.vd-fab {
  min-width: ${kFabSize};
  min-height: ${kFabSize};
  padding: 0;
  border-radius: ${kFabRadius};
  box-shadow: ${floatingShadow};
}
window.vd-window button.vd-fab:hover {
  background-image: linear-gradient(alpha(@vd_primary, ${kHoverOpacity}), alpha(@vd_primary, ${kHoverOpacity}));
  box-shadow: ${raisedShadow};
}
window.vd-window button.vd-fab:active,
window.vd-window button.vd-fab:focus-visible {
  background-image: linear-gradient(alpha(@vd_primary, ${kPressedOpacity}), alpha(@vd_primary, ${kPressedOpacity}));
}

window.vd-window .vd-dialog {
  background-color: @vd_surface_container_high;
  border-radius: ${kDialogRadius};
  padding: ${kDialogPadding};
  box-shadow: ${floatingShadow};
}
window.vd-window .vd-dialog-title { font-size: ${kDialogTitleSize}; font-weight: 400; color: @vd_on_surface; }
window.vd-window .vd-dialog-content { font-size: ${kDialogContentSize}; color: @vd_on_surface_variant; }

window.vd-window .vd-snackbar {
  background-color: @vd_inverse_surface;
  border-radius: ${kSnackbarRadius};
  padding: 0 ${kSnackbarPaddingEnd} 0 ${kSnackbarPaddingStart};
  min-height: ${kSnackbarMinHeight};
  box-shadow: ${floatingShadow};
}
window.vd-window .vd-snackbar label.vd-snackbar-text { color: @vd_inverse_on_surface; font-size: ${kSnackbarTextSize}; }
window.vd-window .vd-snackbar button.vd-text { color: @vd_inverse_primary; }
window.vd-window .vd-snackbar button.vd-text:hover { background-color: alpha(@vd_inverse_primary, ${kHoverOpacity}); }
window.vd-window .vd-snackbar button.vd-text:active,
window.vd-window .vd-snackbar button.vd-text:focus-visible { background-color: alpha(@vd_inverse_primary, ${kPressedOpacity}); }
window.vd-window .vd-snackbar button.vd-snackbar-close {
  min-width: ${kFabSize};
  padding: 0;
  background-color: transparent;
}
window.vd-window .vd-snackbar button.vd-snackbar-close:hover { background-color: alpha(@vd_inverse_on_surface, ${kHoverOpacity}); }
window.vd-window .vd-snackbar button:focus-visible { outline-color: @vd_inverse_primary; }

window.vd-window .vd-find-bar {
  background-color: @vd_surface_container_high;
  border-radius: ${kFindBarRadius};
  padding: ${kFindBarPaddingY} ${kFindBarPaddingEnd} ${kFindBarPaddingY} ${kFindBarPaddingStart};
  min-height: ${kFindBarMinHeight};
  box-shadow: ${floatingShadow};
}
window.vd-window .vd-find-bar entry.vd-find-bar-field,
window.vd-window .vd-find-bar entry.vd-find-bar-field:focus-within {
  background-color: transparent;
  border: none;
  box-shadow: none;
  outline: none;
  color: @vd_on_surface;
  font-size: ${kFindFieldTextSize};
  min-height: ${kFindFieldHeight};
  padding: 0 ${kFindFieldPaddingEnd} 0 ${kFindFieldPaddingStart};
}
window.vd-window .vd-find-bar entry.vd-find-bar-field > text > placeholder { color: @vd_on_surface_variant; }
window.vd-window .vd-find-bar entry.vd-find-bar-field image { color: @vd_on_surface_variant; }
window.vd-window .vd-find-bar label.vd-find-bar-count { color: @vd_on_surface_variant; font-size: ${kFindCountTextSize}; }
window.vd-window .vd-find-bar button.vd-find-bar-button {
  min-width: ${kFindButtonSize};
  min-height: ${kFindButtonSize};
  padding: 0;
  border-radius: ${findButtonRadius};
  background-color: transparent;
}
window.vd-window .vd-find-bar button.vd-find-bar-button:hover { background-color: alpha(@vd_on_surface_variant, ${kHoverOpacity}); }
window.vd-window .vd-find-bar button.vd-find-bar-button:active { background-color: alpha(@vd_on_surface_variant, ${kPressedOpacity}); }
window.vd-window .vd-find-bar button.vd-find-bar-button:disabled { opacity: ${kDisabledContentOpacity}; }

window.vd-window .vd-link-bubble {
  background-color: @vd_inverse_surface;
  border-radius: ${kTooltipRadius};
  padding: ${kTooltipPaddingY} ${kTooltipPaddingX};
  min-height: 16px;
}
window.vd-window .vd-link-bubble label.vd-link-bubble-text { color: @vd_inverse_on_surface; font-size: ${kTooltipTextSize}; }

tooltip, tooltip.background {
  background-color: @vd_inverse_surface;
  color: @vd_inverse_on_surface;
  border-radius: ${kTooltipRadius};
  padding: ${kTooltipPaddingY} ${kTooltipPaddingX};
  font-family: Roboto, sans-serif;
  font-size: ${kTooltipTextSize};
  box-shadow: none;
  border: none;
}
tooltip label { color: @vd_inverse_on_surface; }
)css",
                sizes);
  return css;
}

}  // namespace vd::gtk
