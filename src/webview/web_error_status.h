// The web error status of a failed navigation (0..18): the one definition
// that the contract, the workspace and every engine's mapping table use.
// Header-only and free of other project headers, so that an engine module
// can map into it without linking the contract.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace vd::webview {

enum class WebErrorStatus {
  unknown = 0,
  certificateCommonNameIsIncorrect = 1,
  certificateExpired = 2,
  clientCertificateContainsErrors = 3,
  certificateRevoked = 4,
  certificateIsInvalid = 5,
  serverUnreachable = 6,
  timeout = 7,
  errorHttpInvalidServerResponse = 8,
  connectionAborted = 9,
  connectionReset = 10,
  disconnected = 11,
  cannotConnect = 12,
  hostNameNotResolved = 13,
  operationCanceled = 14,
  redirectFailed = 15,
  unexpectedError = 16,
  validAuthenticationCredentialsRequired = 17,
  validProxyAuthenticationRequired = 18,
};

namespace detail {
inline constexpr std::array<std::string_view, 19> kWebErrorStatusNames = {
    "WebErrorStatusUnknown",
    "WebErrorStatusCertificateCommonNameIsIncorrect",
    "WebErrorStatusCertificateExpired",
    "WebErrorStatusClientCertificateContainsErrors",
    "WebErrorStatusCertificateRevoked",
    "WebErrorStatusCertificateIsInvalid",
    "WebErrorStatusServerUnreachable",
    "WebErrorStatusTimeout",
    "WebErrorStatusErrorHTTPInvalidServerResponse",
    "WebErrorStatusConnectionAborted",
    "WebErrorStatusConnectionReset",
    "WebErrorStatusDisconnected",
    "WebErrorStatusCannotConnect",
    "WebErrorStatusHostNameNotResolved",
    "WebErrorStatusOperationCanceled",
    "WebErrorStatusRedirectFailed",
    "WebErrorStatusUnexpectedError",
    "WebErrorStatusValidAuthenticationCredentialsRequired",
    "WebErrorStatusValidProxyAuthenticationRequired",
};
}  // namespace detail

// "WebErrorStatusUnknown", "WebErrorStatusCertificateCommonNameIsIncorrect", ...
constexpr std::string_view webErrorStatusName(WebErrorStatus status) {
  const auto index = static_cast<std::size_t>(status);
  return index < detail::kWebErrorStatusNames.size() ? detail::kWebErrorStatusNames[index] : std::string_view{};
}

}  // namespace vd::webview
