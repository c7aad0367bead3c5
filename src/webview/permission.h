// Permission requests of pages, their kinds and the decision that answers them.
#pragma once

#include <functional>
#include <string>

#include "async/task.h"
#include "webview/permission_kind.h"

namespace vd::webview {

// In this order: no decision (the engine's own default answers), allow, deny.
enum class PermissionDecision { none, allow, deny };

// A page's request, as a backend hands it to the contract.
struct PermissionRequest {
  std::string address;  // the requesting page's address
  PermissionKind kind = PermissionKind::unknown;
  bool userInitiated = false;
};

// What the workspace registers with a controller. Arguments: the requesting
// page's address, the kind, whether the user initiated it.
using PermissionHandler =
    std::function<async::Task<PermissionDecision>(std::string address, PermissionKind kind, bool userInitiated)>;

}  // namespace vd::webview
