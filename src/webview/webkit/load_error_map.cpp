#include "webview/webkit/load_error_map.h"

// GIO's own enumerators, never copies of their numbers: a copied number that
// is wrong (host unreachable is 37, not the proxy error 41) goes unnoticed.
#include <gio/gio.h>

#include <initializer_list>

namespace vd::webview::webkit {

namespace {

// Status numbers, named as in the web error status table.
constexpr int kCertificateCommonNameIsIncorrect = 1;
constexpr int kCertificateExpired = 2;
constexpr int kClientCertificateContainsErrors = 3;
constexpr int kCertificateRevoked = 4;
constexpr int kCertificateIsInvalid = 5;
constexpr int kServerUnreachable = 6;
constexpr int kTimeout = 7;
constexpr int kErrorHttpInvalidServerResponse = 8;
constexpr int kConnectionAborted = 9;
constexpr int kConnectionReset = 10;
constexpr int kDisconnected = 11;
constexpr int kCannotConnect = 12;
constexpr int kHostNameNotResolved = 13;
constexpr int kOperationCanceled = 14;
constexpr int kRedirectFailed = 15;
constexpr int kUnexpectedError = 16;
constexpr int kValidAuthenticationCredentialsRequired = 17;
constexpr int kValidProxyAuthenticationRequired = 18;

// SoupSessionError values.
constexpr int kSoupParsing = 0;
constexpr int kSoupEncoding = 1;
constexpr int kSoupTooManyRedirects = 2;
constexpr int kSoupRedirectNoLocation = 4;
constexpr int kSoupRedirectBadUri = 5;

constexpr int kWebKitNetworkCancelled = 302;
constexpr int kPolicyFrameLoadInterrupted = 102;
constexpr int kPolicyCannotUseRestrictedPort = 103;

}  // namespace

std::optional<int> mapTlsFlags(std::uint32_t flags) {
  const auto any = [flags](std::initializer_list<GTlsCertificateFlags> wanted) {
    for (auto flag : wanted) {
      if (flags & static_cast<std::uint32_t>(flag)) return true;
    }
    return false;
  };
  if (any({G_TLS_CERTIFICATE_REVOKED})) return kCertificateRevoked;
  if (any({G_TLS_CERTIFICATE_BAD_IDENTITY})) return kCertificateCommonNameIsIncorrect;
  if (any({G_TLS_CERTIFICATE_EXPIRED, G_TLS_CERTIFICATE_NOT_ACTIVATED})) return kCertificateExpired;
  if (any({G_TLS_CERTIFICATE_UNKNOWN_CA, G_TLS_CERTIFICATE_INSECURE, G_TLS_CERTIFICATE_GENERIC_ERROR})) {
    return kCertificateIsInvalid;
  }
  return std::nullopt;
}

std::optional<int> mapLoadFailure(const LoadFailure& f) {
  // A certificate problem decides, whatever error the load then ends with.
  if (auto tls = mapTlsFlags(f.tlsFlags)) return tls;
  // Our own stop comes back as a cancellation; it means no response in time.
  if (f.watchdogStopped) return kTimeout;
  switch (f.authentication) {
    case CancelledAuthentication::server:
      return kValidAuthenticationCredentialsRequired;
    case CancelledAuthentication::proxy:
      return kValidProxyAuthenticationRequired;
    case CancelledAuthentication::clientCertificate:
      return kClientCertificateContainsErrors;
    case CancelledAuthentication::none:
      break;
  }

  if (const auto& check = f.certificateCheck) {
    // The check ran because nothing else explained the cancellation; a
    // newer navigation since then makes its finding moot.
    if (f.superseded) return std::nullopt;
    if (auto tls = mapTlsFlags(check->tlsFlags)) return tls;
    // A TLS failure without flags is no evidence about the certificate, so
    // it never becomes a certificate status.
    if (check->domain == kTlsErrorDomain) return kUnexpectedError;
    // The server's state as found just now (refused, reset, timed out) says
    // more than the engine's bare cancellation, and the table already names
    // each of these for a load. Our own cancellation is no finding: what the
    // engine said stands.
    if (!check->domain.empty() && !(check->domain == kGioErrorDomain && check->code == G_IO_ERROR_CANCELLED)) {
      LoadFailure connection;
      connection.domain = check->domain;
      connection.code = check->code;
      return mapLoadFailure(connection);
    }
  }

  const auto& d = f.domain;
  if (d == kWebKitNetworkErrorDomain || (d == kGioErrorDomain && f.code == G_IO_ERROR_CANCELLED)) {
    if (f.code == kWebKitNetworkCancelled || d == kGioErrorDomain) {
      return f.superseded ? std::nullopt : std::optional<int>(kOperationCanceled);
    }
    return kUnexpectedError;
  }
  if (d == kWebKitPolicyErrorDomain) {
    if (f.code == kPolicyFrameLoadInterrupted) return std::nullopt;  // downloads, ignored responses
    if (f.code == kPolicyCannotUseRestrictedPort) return f.redirected ? kRedirectFailed : kCannotConnect;
    return kUnexpectedError;
  }
  if (d == kResolverErrorDomain) return kHostNameNotResolved;
  if (d == kGioErrorDomain) {
    switch (f.code) {
      case G_IO_ERROR_CONNECTION_REFUSED:
        return kCannotConnect;
      case G_IO_ERROR_CONNECTION_CLOSED:
        return kConnectionReset;
      case G_IO_ERROR_PARTIAL_INPUT:
        return kConnectionAborted;
      case G_IO_ERROR_HOST_NOT_FOUND:
        return kHostNameNotResolved;
      case G_IO_ERROR_TIMED_OUT:
        return kTimeout;
      case G_IO_ERROR_HOST_UNREACHABLE:
        return kServerUnreachable;
      case G_IO_ERROR_NETWORK_UNREACHABLE:
        return kDisconnected;
      // The way to the server goes through a proxy that could not be used:
      // no connection was made, and the server was never asked.
      case G_IO_ERROR_PROXY_FAILED:
      case G_IO_ERROR_PROXY_NOT_ALLOWED:
        return kCannotConnect;
      case G_IO_ERROR_PROXY_AUTH_FAILED:
      case G_IO_ERROR_PROXY_NEED_AUTH:
        return kValidProxyAuthenticationRequired;
      default:
        return kUnexpectedError;
    }
  }
  if (d == kTlsErrorDomain) {
    if (f.code == G_TLS_ERROR_CERTIFICATE_REQUIRED) return kClientCertificateContainsErrors;
    if (f.code == G_TLS_ERROR_BAD_CERTIFICATE) return kCertificateIsInvalid;
    return kUnexpectedError;
  }
  if (d == kSoupSessionErrorDomain) {
    switch (f.code) {
      case kSoupParsing:
      case kSoupEncoding:
        return kErrorHttpInvalidServerResponse;
      case kSoupTooManyRedirects:
      case kSoupRedirectNoLocation:
      case kSoupRedirectBadUri:
        return kRedirectFailed;
      default:
        return kUnexpectedError;
    }
  }
  // The engine reports too many redirects without a domain.
  if (d.empty() && f.redirected) return kRedirectFailed;
  return kUnexpectedError;
}

}  // namespace vd::webview::webkit
