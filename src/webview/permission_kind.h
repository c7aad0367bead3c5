// The kinds of device capability a page may ask for (0..6): the one
// definition that the contract, the prompt and every engine's mapping use.
// Header-only and free of other project headers.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace vd::webview {

enum class PermissionKind {
  unknown = 0,
  microphone = 1,
  camera = 2,
  geoLocation = 3,
  notifications = 4,
  otherSensors = 5,
  clipboardRead = 6,
};

namespace detail {
// Shown to the user as they stand: mixed case, no spaces.
inline constexpr std::array<std::string_view, 7> kPermissionKindNames = {
    "unknown", "microphone", "camera", "geoLocation", "notifications", "otherSensors", "clipboardRead",
};
}  // namespace detail

// The names shown to the user, exactly as written: "geoLocation", "clipboardRead".
constexpr std::string_view permissionKindName(PermissionKind kind) {
  const auto index = static_cast<std::size_t>(kind);
  return index < detail::kPermissionKindNames.size() ? detail::kPermissionKindNames[index] : std::string_view{};
}

}  // namespace vd::webview
