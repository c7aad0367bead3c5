#include "webview/permission.h"

#include <array>

namespace vd::webview {

namespace {
// Shown to the user as they stand: mixed case, no spaces.
constexpr std::array<std::string_view, 7> kKindNames = {
    "unknown", "microphone", "camera", "geoLocation", "notifications", "otherSensors", "clipboardRead",
};
}  // namespace

std::string_view permissionKindName(PermissionKind kind) {
  const auto index = static_cast<std::size_t>(kind);
  return index < kKindNames.size() ? kKindNames[index] : std::string_view{};
}

std::optional<PermissionKind> permissionKindFromNumber(long long number) {
  if (number < 0 || number >= static_cast<long long>(kKindNames.size())) return std::nullopt;
  return static_cast<PermissionKind>(number);
}

std::optional<bool> replyFor(PermissionDecision decision) {
  switch (decision) {
    case PermissionDecision::allow:
      return true;
    case PermissionDecision::deny:
      return false;
    case PermissionDecision::none:
      break;
  }
  return std::nullopt;
}

}  // namespace vd::webview
