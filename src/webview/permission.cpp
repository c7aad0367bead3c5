#include "webview/permission.h"

namespace vd::webview {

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
