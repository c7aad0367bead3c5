#include "webview/webkit/load_error_map.h"

// GIO's own enumerators, never copies of their numbers: a copied number that
// is wrong (host unreachable is 37, not the proxy error 41) goes unnoticed.
#include <gio/gio.h>

#include <initializer_list>

namespace vd::webview::webkit {

namespace {

using Status = WebErrorStatus;

}  // namespace

std::optional<WebErrorStatus> mapTlsFlags(std::uint32_t flags) {
  const auto any = [flags](std::initializer_list<GTlsCertificateFlags> wanted) {
    for (auto flag : wanted) {
      if (flags & static_cast<std::uint32_t>(flag)) return true;
    }
    return false;
  };
  if (any({G_TLS_CERTIFICATE_REVOKED})) return Status::certificateRevoked;
  if (any({G_TLS_CERTIFICATE_BAD_IDENTITY})) return Status::certificateCommonNameIsIncorrect;
  if (any({G_TLS_CERTIFICATE_EXPIRED, G_TLS_CERTIFICATE_NOT_ACTIVATED})) return Status::certificateExpired;
  if (any({G_TLS_CERTIFICATE_UNKNOWN_CA, G_TLS_CERTIFICATE_INSECURE, G_TLS_CERTIFICATE_GENERIC_ERROR})) {
    return Status::certificateIsInvalid;
  }
  return std::nullopt;
}

std::optional<WebErrorStatus> mapLoadFailure(const LoadFailure& f) {
  // A certificate problem decides, whatever error the load then ends with.
  if (auto tls = mapTlsFlags(f.tlsFlags)) return tls;
  // Our own stop comes back as a cancellation; it means no response in time.
  if (f.watchdogStopped) return Status::timeout;
  switch (f.authentication) {
    case CancelledAuthentication::server:
      return Status::validAuthenticationCredentialsRequired;
    case CancelledAuthentication::proxy:
      return Status::validProxyAuthenticationRequired;
    case CancelledAuthentication::clientCertificate:
      return Status::clientCertificateContainsErrors;
    case CancelledAuthentication::none:
      break;
  }

  // Every redirect that leaves for an address the client never opens is
  // one failure, whichever layer refused it: the link policy, or the engine
  // itself (it commits the redirecting page and fails with a restricted
  // port for data: and about:, or fails on a javascript: address).
  if (f.refusedDestination) return Status::redirectFailed;
  if (const auto& check = f.certificateCheck) {
    // The check ran because nothing else explained the cancellation; a
    // newer navigation since then makes its finding moot.
    if (f.superseded) return std::nullopt;
    if (auto tls = mapTlsFlags(check->tlsFlags)) return tls;
    // A TLS failure without flags is no evidence about the certificate, so
    // it never becomes a certificate status.
    if (check->domain == kTlsErrorDomain) return Status::unexpectedError;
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

  // A port the engine refuses for the main frame, when it does so without
  // load-failed: it commits about:blank in place of the address.
  if (f.blankCommittedInstead) return Status::cannotConnect;

  const auto& d = f.domain;
  if (d == kWebKitNetworkErrorDomain || (d == kGioErrorDomain && f.code == G_IO_ERROR_CANCELLED)) {
    if (f.code == kWebKitNetworkCancelled || d == kGioErrorDomain) {
      return f.superseded ? std::nullopt : std::optional<WebErrorStatus>(Status::operationCanceled);
    }
    return Status::unexpectedError;
  }
  if (d == kWebKitPolicyErrorDomain) {
    if (f.code == kWebKitPolicyFrameLoadInterrupted) return std::nullopt;  // downloads, ignored responses
    if (f.code == kWebKitPolicyCannotUseRestrictedPort) return f.redirected ? Status::redirectFailed : Status::cannotConnect;
    return Status::unexpectedError;
  }
  if (d == kResolverErrorDomain) return Status::hostNameNotResolved;
  if (d == kGioErrorDomain) {
    switch (f.code) {
      case G_IO_ERROR_CONNECTION_REFUSED:
        return Status::cannotConnect;
      case G_IO_ERROR_CONNECTION_CLOSED:
        return Status::connectionReset;
      case G_IO_ERROR_PARTIAL_INPUT:
        return Status::connectionAborted;
      case G_IO_ERROR_HOST_NOT_FOUND:
        return Status::hostNameNotResolved;
      case G_IO_ERROR_TIMED_OUT:
        return Status::timeout;
      case G_IO_ERROR_HOST_UNREACHABLE:
        return Status::serverUnreachable;
      case G_IO_ERROR_NETWORK_UNREACHABLE:
        return Status::disconnected;
      // The way to the server goes through a proxy that could not be used:
      // no connection was made, and the server was never asked.
      case G_IO_ERROR_PROXY_FAILED:
      case G_IO_ERROR_PROXY_NOT_ALLOWED:
        return Status::cannotConnect;
      case G_IO_ERROR_PROXY_AUTH_FAILED:
      case G_IO_ERROR_PROXY_NEED_AUTH:
        return Status::validProxyAuthenticationRequired;
      default:
        return Status::unexpectedError;
    }
  }
  if (d == kTlsErrorDomain) {
    if (f.code == G_TLS_ERROR_CERTIFICATE_REQUIRED) return Status::clientCertificateContainsErrors;
    if (f.code == G_TLS_ERROR_BAD_CERTIFICATE) return Status::certificateIsInvalid;
    return Status::unexpectedError;
  }
  if (d == kSoupSessionErrorDomain) {
    switch (f.code) {
      case kSoupSessionParsing:
      case kSoupSessionEncoding:
        return Status::errorHttpInvalidServerResponse;
      case kSoupSessionTooManyRedirects:
      case kSoupSessionRedirectNoLocation:
      case kSoupSessionRedirectBadUri:
        return Status::redirectFailed;
      default:
        return Status::unexpectedError;
    }
  }
  // A redirect to ftp:, which the engine does not load at all ("FTP URLs
  // are disabled"), names only the address the load was asked for. No other
  // main-frame load of an https: address ends in WebKit's own domain.
  if (d == kWebKitInternalErrorDomain) return Status::redirectFailed;
  // The engine reports too many redirects without a domain.
  if (d.empty() && f.redirected) return Status::redirectFailed;
  return Status::unexpectedError;
}

namespace {

class WebKitLoadErrors final : public LoadErrors {
 public:
  Kind kindOf(std::string_view domain, int code) const override {
    // The g-io cancellation is the one that also comes, now and then, for a
    // server with a bad certificate, without load-failed-with-tls-errors.
    if (domain == kGioErrorDomain && code == G_IO_ERROR_CANCELLED) return Kind::cancelledUnexplained;
    if (domain == kWebKitNetworkErrorDomain && code == kWebKitNetworkCancelled) return Kind::cancelled;
    if (domain == kWebKitPolicyErrorDomain && code == kWebKitPolicyFrameLoadInterrupted) return Kind::handedElsewhere;
    return Kind::failure;
  }
  std::optional<WebErrorStatus> engineStatusOf(const LoadFailure& failure) const override {
    return mapLoadFailure(failure);
  }
  LoadFailure cutShort() const override {
    // What the engine says when it does see the cut: "connection terminated unexpectedly".
    LoadFailure failure;
    failure.domain = kGioErrorDomain;
    failure.code = G_IO_ERROR_PARTIAL_INPUT;
    return failure;
  }
};

}  // namespace

const LoadErrors& webKitLoadErrors() {
  static const WebKitLoadErrors errors;
  return errors;
}

}  // namespace vd::webview::webkit
