// The contract's numbers are WebView2's own: a backend passes the engine's
// COREWEBVIEW2_WEB_ERROR_STATUS and COREWEBVIEW2_PERMISSION_KIND values through
// unchanged, and the contract's range checks do the rest. If an SDK update ever
// renumbered them, the build stops here rather than a user seeing a wrong name.
#include <windows.h>

#include <WebView2.h>

#include "webview/permission_kind.h"
#include "webview/web_error_status.h"

namespace vd::webview::webview2 {
namespace {

constexpr bool sameStatus(WebErrorStatus contract, COREWEBVIEW2_WEB_ERROR_STATUS sdk) {
  return static_cast<int>(contract) == static_cast<int>(sdk);
}
constexpr bool sameKind(PermissionKind contract, COREWEBVIEW2_PERMISSION_KIND sdk) {
  return static_cast<int>(contract) == static_cast<int>(sdk);
}

static_assert(sameStatus(WebErrorStatus::unknown, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN));
static_assert(sameStatus(WebErrorStatus::certificateCommonNameIsIncorrect,
                         COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT));
static_assert(sameStatus(WebErrorStatus::certificateExpired, COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED));
static_assert(sameStatus(WebErrorStatus::clientCertificateContainsErrors,
                         COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS));
static_assert(sameStatus(WebErrorStatus::certificateRevoked, COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED));
static_assert(sameStatus(WebErrorStatus::certificateIsInvalid, COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID));
static_assert(sameStatus(WebErrorStatus::serverUnreachable, COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE));
static_assert(sameStatus(WebErrorStatus::timeout, COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT));
static_assert(sameStatus(WebErrorStatus::errorHttpInvalidServerResponse,
                         COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE));
static_assert(sameStatus(WebErrorStatus::connectionAborted, COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED));
static_assert(sameStatus(WebErrorStatus::connectionReset, COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET));
static_assert(sameStatus(WebErrorStatus::disconnected, COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED));
static_assert(sameStatus(WebErrorStatus::cannotConnect, COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT));
static_assert(sameStatus(WebErrorStatus::hostNameNotResolved, COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED));
static_assert(sameStatus(WebErrorStatus::operationCanceled, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED));
static_assert(sameStatus(WebErrorStatus::redirectFailed, COREWEBVIEW2_WEB_ERROR_STATUS_REDIRECT_FAILED));
static_assert(sameStatus(WebErrorStatus::unexpectedError, COREWEBVIEW2_WEB_ERROR_STATUS_UNEXPECTED_ERROR));
static_assert(sameStatus(WebErrorStatus::validAuthenticationCredentialsRequired,
                         COREWEBVIEW2_WEB_ERROR_STATUS_VALID_AUTHENTICATION_CREDENTIALS_REQUIRED));
static_assert(sameStatus(WebErrorStatus::validProxyAuthenticationRequired,
                         COREWEBVIEW2_WEB_ERROR_STATUS_VALID_PROXY_AUTHENTICATION_REQUIRED));

static_assert(sameKind(PermissionKind::unknown, COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION));
static_assert(sameKind(PermissionKind::microphone, COREWEBVIEW2_PERMISSION_KIND_MICROPHONE));
static_assert(sameKind(PermissionKind::camera, COREWEBVIEW2_PERMISSION_KIND_CAMERA));
static_assert(sameKind(PermissionKind::geoLocation, COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION));
static_assert(sameKind(PermissionKind::notifications, COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS));
static_assert(sameKind(PermissionKind::otherSensors, COREWEBVIEW2_PERMISSION_KIND_OTHER_SENSORS));
static_assert(sameKind(PermissionKind::clipboardRead, COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ));
// The SDK's later kinds (automatic downloads, file access, ...) start right
// after the contract's table, whose range check gives them no decision.
static_assert(COREWEBVIEW2_PERMISSION_KIND_MULTIPLE_AUTOMATIC_DOWNLOADS ==
              static_cast<int>(PermissionKind::clipboardRead) + 1);

}  // namespace
}  // namespace vd::webview::webview2
