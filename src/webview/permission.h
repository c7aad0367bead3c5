// Permission requests of pages, their kinds and the decision that answers them.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "async/task.h"
#include "webview/permission_kind.h"

namespace vd::webview {

// In this order: no decision, allow, deny.
enum class PermissionDecision { none, allow, deny };

// Reply to the engine: allow -> true, deny -> false, no decision -> no value.
std::optional<bool> replyFor(PermissionDecision decision);

// What the workspace registers with a controller. Arguments: the requesting
// page's address, the kind, whether the user initiated it.
using PermissionHandler =
    std::function<async::Task<PermissionDecision>(std::string address, PermissionKind kind, bool userInitiated)>;

// A request as the engine side raises it: each value may be missing, and the
// kind arrives as a number.
struct RawPermissionRequest {
  std::optional<std::string> address;
  std::optional<long long> kind;
  std::optional<bool> userInitiated;
};

}  // namespace vd::webview
