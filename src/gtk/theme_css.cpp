/*
 * Turns a theme into the text of a GTK style sheet. themeCss first writes one @define-color line
 * per colour role, then fixed rules that refer to those names, with a small block among them whose
 * radius, border width and font weight come from the theme's filled button. So a new colour scheme
 * changes only the definitions at the top, and the rules follow. cssColor and px turn numbers into
 * CSS tokens for it. Nothing is loaded here: the result is a string, and StyleSheet decides when
 * GTK sees it.
 */
#include "gtk/theme_css.h"

#include <cstdio>
#include <utility>

namespace vd::gtk {

// Takes 0xAARRGGBB. An opaque colour gets the short hex form: 0xFF336699 becomes #336699. Any
// other alpha takes the rgba form, as in 0x00112233, which becomes rgba(17,34,51,0).
std::string cssColor(std::uint32_t argb) {
  char buf[48];
  const unsigned a = (argb >> 24) & 0xFF, r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
  if (a == 0xFF) {
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", r, g, b);
  } else {
    // CSS wants the channels as 0 to 255 but alpha as 0 to 1. The divisor is a double because an
    // integer division would give 0 for each alpha that gets here.
    std::snprintf(buf, sizeof buf, "rgba(%u,%u,%u,%.4g)", r, g, b, a / 255.0);
  }
  return buf;
}

namespace {

// %g drops trailing zeros, so 20.0 becomes 20px, and it keeps six significant digits.
std::string px(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%gpx", v);
  return buf;
}

}  // namespace

// The text depends on the argument alone. StyleSheet::setTheme relies on that when it compares the
// new text with the old one to skip a reload, so anything that varies between calls, such as a
// counter, would defeat the comparison.
std::string themeCss(const ui::Theme& theme) {
  const auto& s = theme.scheme;
  // Each name gets the prefix vd_ in the loop below and must then match the @vd_ references in the
  // rules: primary is used as @vd_primary. A role renamed here without its references leaves those
  // declarations without a colour.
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
  css.reserve(6000);
  for (const auto& [name, argb] : roles) {
    css += "@define-color vd_";
    css += name;
    css += ' ';
    css += cssColor(argb);
    css += ";\n";
  }
  const auto& fb = theme.filledButton;
  const std::string filledRadius = px(fb.cornerRadius);
  const std::string filledWeight = std::to_string(fb.labelWeight);
  // Used below as the width of a transparent border, not of a CSS outline: it takes up space
  // without being seen, and the outline property stays free for the focus ring.
  const std::string filledOutline = px(fb.outlineWidth);

  // The base look shared by the window's buttons; the class rules further down override it where
  // they differ. The 20px radius is half of the 40px minimum height, so a button of that height
  // has fully rounded ends. The focus ring is set here once, and variants that do not touch
  // outline keep it.
  css += R"css(
window.vd-window, window.vd-window.background {
  background-color: @vd_surface;
  color: @vd_on_surface;
  font-family: Roboto, sans-serif;
  font-size: 14px;
}
window.vd-window label { color: inherit; }

window.vd-window button {
  min-height: 40px;
  min-width: 0;
  padding: 0 24px;
  border-radius: 20px;
  border: none;
  box-shadow: none;
  background-image: none;
  text-shadow: none;
  -gtk-icon-shadow: none;
  font-weight: 500;
  letter-spacing: 0.1px;
  outline: 0 solid transparent;
  outline-offset: 2px;
  transition: background-color 150ms ease-out, box-shadow 150ms ease-out, outline-color 150ms ease-out;
}
window.vd-window button:focus-visible {
  outline: 3px solid @vd_secondary;
  outline-offset: 2px;
}
)css";

  // The theme's filled-button look holds in every state: only the MD3 state
  // colours change, never the shape, the outline or the label's weight.
  css += "window.vd-window button.vd-filled, window.vd-window button.vd-filled:hover, "
         "window.vd-window button.vd-filled:active, window.vd-window button.vd-filled:focus, "
         "window.vd-window button.vd-filled:focus-visible, window.vd-window button.vd-filled:disabled {\n"
         "  border-radius: " + filledRadius + ";\n"
         "  border: " + filledOutline + " solid transparent;\n"
         "  font-weight: " + filledWeight + ";\n"
         "}\n";
  // State rules of one variant have equal specificity, so the later one wins: a filled button that
  // is both hovered and pressed takes the :active rule and loses its shadow. vd-filled and vd-fab
  // tint themselves with a gradient of two equal colours, a flat layer over background-color,
  // which stays as it is. Outlined and text buttons start transparent and can set background-color
  // directly. Rules below .vd-snackbar carry one more class than the general button rules, which
  // is how its text button gets the inverse primary colour.
  css += R"css(
window.vd-window button.vd-filled { background-color: @vd_primary; color: @vd_on_primary; }
window.vd-window button.vd-filled:hover {
  background-image: linear-gradient(alpha(@vd_on_primary, 0.08), alpha(@vd_on_primary, 0.08));
  box-shadow: 0 1px 2px alpha(@vd_shadow, 0.3), 0 1px 3px 1px alpha(@vd_shadow, 0.15);
}
window.vd-window button.vd-filled:focus-visible {
  background-image: linear-gradient(alpha(@vd_on_primary, 0.10), alpha(@vd_on_primary, 0.10));
}
window.vd-window button.vd-filled:active {
  background-image: linear-gradient(alpha(@vd_on_primary, 0.10), alpha(@vd_on_primary, 0.10));
  box-shadow: none;
}
window.vd-window button.vd-filled:disabled {
  background-color: alpha(@vd_on_surface, 0.12);
  background-image: none;
  color: alpha(@vd_on_surface, 0.38);
  box-shadow: none;
}
window.vd-window button.vd-filled:disabled label { color: alpha(@vd_on_surface, 0.38); }

window.vd-window button.vd-outlined { background-color: transparent; padding: 0 24px; }
window.vd-window button.vd-outlined:hover { background-color: alpha(@vd_primary, 0.08); }
window.vd-window button.vd-outlined:active,
window.vd-window button.vd-outlined:focus-visible { background-color: alpha(@vd_primary, 0.10); }

window.vd-window button.vd-text { background-color: transparent; color: @vd_primary; padding: 0 12px; }
window.vd-window button.vd-text:hover { background-color: alpha(@vd_primary, 0.08); }
window.vd-window button.vd-text:active,
window.vd-window button.vd-text:focus-visible { background-color: alpha(@vd_primary, 0.10); }

window.vd-window button.vd-fab {
  min-width: 40px;
  min-height: 40px;
  padding: 0;
  border-radius: 12px;
  box-shadow: 0 1px 3px alpha(@vd_shadow, 0.3), 0 4px 8px 3px alpha(@vd_shadow, 0.15);
}
window.vd-window button.vd-fab:hover {
  background-image: linear-gradient(alpha(@vd_primary, 0.08), alpha(@vd_primary, 0.08));
  box-shadow: 0 2px 3px alpha(@vd_shadow, 0.3), 0 6px 10px 4px alpha(@vd_shadow, 0.15);
}
window.vd-window button.vd-fab:active,
window.vd-window button.vd-fab:focus-visible {
  background-image: linear-gradient(alpha(@vd_primary, 0.10), alpha(@vd_primary, 0.10));
}

window.vd-window .vd-dialog {
  background-color: @vd_surface_container_high;
  border-radius: 28px;
  padding: 24px;
  box-shadow: 0 1px 3px alpha(@vd_shadow, 0.3), 0 4px 8px 3px alpha(@vd_shadow, 0.15);
}
window.vd-window .vd-dialog-title { font-size: 24px; font-weight: 400; color: @vd_on_surface; }
window.vd-window .vd-dialog-content { font-size: 14px; color: @vd_on_surface_variant; }

window.vd-window .vd-snackbar {
  background-color: @vd_inverse_surface;
  border-radius: 4px;
  padding: 0 8px 0 16px;
  min-height: 48px;
  box-shadow: 0 1px 3px alpha(@vd_shadow, 0.3), 0 4px 8px 3px alpha(@vd_shadow, 0.15);
}
window.vd-window .vd-snackbar label.vd-snackbar-text { color: @vd_inverse_on_surface; font-size: 14px; }
window.vd-window .vd-snackbar button.vd-text { color: @vd_inverse_primary; }
window.vd-window .vd-snackbar button.vd-text:hover { background-color: alpha(@vd_inverse_primary, 0.08); }
window.vd-window .vd-snackbar button.vd-text:active,
window.vd-window .vd-snackbar button.vd-text:focus-visible { background-color: alpha(@vd_inverse_primary, 0.10); }
window.vd-window .vd-snackbar button.vd-snackbar-close {
  min-width: 40px;
  padding: 0;
  background-color: transparent;
}
window.vd-window .vd-snackbar button.vd-snackbar-close:hover { background-color: alpha(@vd_inverse_on_surface, 0.08); }
window.vd-window .vd-snackbar button:focus-visible { outline-color: @vd_inverse_primary; }

window.vd-window .vd-find-bar {
  background-color: @vd_surface_container_high;
  border-radius: 28px;
  padding: 4px 8px 4px 4px;
  min-height: 48px;
  box-shadow: 0 1px 3px alpha(@vd_shadow, 0.3), 0 4px 8px 3px alpha(@vd_shadow, 0.15);
}
window.vd-window .vd-find-bar entry.vd-find-bar-field,
window.vd-window .vd-find-bar entry.vd-find-bar-field:focus-within {
  background-color: transparent;
  border: none;
  box-shadow: none;
  outline: none;
  color: @vd_on_surface;
  font-size: 16px;
  min-height: 40px;
  padding: 0 8px 0 12px;
}
window.vd-window .vd-find-bar entry.vd-find-bar-field > text > placeholder { color: @vd_on_surface_variant; }
window.vd-window .vd-find-bar entry.vd-find-bar-field image { color: @vd_on_surface_variant; }
window.vd-window .vd-find-bar label.vd-find-bar-count { color: @vd_on_surface_variant; font-size: 14px; }
window.vd-window .vd-find-bar button.vd-find-bar-button {
  min-width: 40px;
  min-height: 40px;
  padding: 0;
  border-radius: 20px;
  background-color: transparent;
}
window.vd-window .vd-find-bar button.vd-find-bar-button:hover { background-color: alpha(@vd_on_surface_variant, 0.08); }
window.vd-window .vd-find-bar button.vd-find-bar-button:active { background-color: alpha(@vd_on_surface_variant, 0.10); }
window.vd-window .vd-find-bar button.vd-find-bar-button:disabled { opacity: 0.38; }

window.vd-window .vd-link-bubble {
  background-color: @vd_inverse_surface;
  border-radius: 4px;
  padding: 4px 8px;
  min-height: 16px;
}
window.vd-window .vd-link-bubble label.vd-link-bubble-text { color: @vd_inverse_on_surface; font-size: 12px; }

tooltip, tooltip.background {
  background-color: @vd_inverse_surface;
  color: @vd_inverse_on_surface;
  border-radius: 4px;
  padding: 4px 8px;
  font-family: Roboto, sans-serif;
  font-size: 12px;
  box-shadow: none;
  border: none;
}
tooltip label { color: @vd_inverse_on_surface; }
)css";
  // The tooltip rules at the end of the sheet are not scoped to window.vd-window, unlike the other
  // rules, so they reach the tooltips of any window this process has on the display.
  return css;
}

}  // namespace vd::gtk
