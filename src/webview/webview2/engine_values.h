// WebView2 hands out its statuses and kinds as plain numbers
// (COREWEBVIEW2_WEB_ERROR_STATUS, COREWEBVIEW2_PERMISSION_KIND), and its
// permission requests with values it may fail to give. This is the one place
// where they are checked and turned into the contract's types: a number
// outside the table, or a request with a value missing, gives nothing, and
// nothing of it reaches the contract. Free of Windows headers, so that the
// table is the same one that every build compiles.
#pragma once

#include <optional>
#include <string>

#include "webview/permission.h"
#include "webview/web_error_status.h"

namespace vd::webview::webview2 {

// COREWEBVIEW2_WEB_ERROR_STATUS numbers the statuses as the contract's enum does.
constexpr std::optional<WebErrorStatus> webErrorStatusFromEngine(long long status) {
  if (status < static_cast<long long>(WebErrorStatus::unknown) ||
      status > static_cast<long long>(WebErrorStatus::validProxyAuthenticationRequired)) {
    return std::nullopt;
  }
  return static_cast<WebErrorStatus>(status);
}

// COREWEBVIEW2_PERMISSION_KIND numbers the kinds as the contract's enum does;
// newer engines add kinds (automatic downloads, file access, ...) that the
// prompt has no words for, and that get no decision.
constexpr std::optional<PermissionKind> permissionKindFromEngine(long long kind) {
  if (kind < static_cast<long long>(PermissionKind::unknown) ||
      kind > static_cast<long long>(PermissionKind::clipboardRead)) {
    return std::nullopt;
  }
  return static_cast<PermissionKind>(kind);
}

// Which loss of an engine process the view has to recover from.
enum class ProcessLoss {
  page,     // the page's renderer died or hangs: the view lives on, blank or frozen
  browser,  // the browser process died: the view and its controller are gone
};

// COREWEBVIEW2_PROCESS_FAILED_KIND. A frame's renderer (a frame of another
// site, in a process of its own) leaves the page itself working, and the
// GPU, utility and helper processes are started again by the engine: none
// of them needs more than the engine does by itself.
constexpr std::optional<ProcessLoss> processLossFromEngine(long long kind) {
  switch (kind) {
    case 0:  // BROWSER_PROCESS_EXITED
      return ProcessLoss::browser;
    case 1:  // RENDER_PROCESS_EXITED
    case 2:  // RENDER_PROCESS_UNRESPONSIVE: only a new renderer ends the hang
      return ProcessLoss::page;
    default:
      return std::nullopt;
  }
}

// A permission request as the engine's event arguments give it: each value
// may be missing (its getter failed).
struct EnginePermissionRequest {
  std::optional<std::string> address;
  std::optional<long long> kind;
  std::optional<bool> userInitiated;
};

// No value for a request with a value missing or a kind outside the table:
// such a request gets no decision.
inline std::optional<PermissionRequest> permissionRequestFromEngine(EnginePermissionRequest request) {
  if (!request.address || !request.kind || !request.userInitiated) return std::nullopt;
  const auto kind = permissionKindFromEngine(*request.kind);
  if (!kind) return std::nullopt;
  return PermissionRequest{std::move(*request.address), *kind, *request.userInitiated};
}

}  // namespace vd::webview::webview2
