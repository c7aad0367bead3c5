#include "webview/webkit/load_error_map.h"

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

// GTlsCertificateFlags.
constexpr std::uint32_t kTlsUnknownCa = 0x01;
constexpr std::uint32_t kTlsBadIdentity = 0x02;
constexpr std::uint32_t kTlsNotActivated = 0x04;
constexpr std::uint32_t kTlsExpired = 0x08;
constexpr std::uint32_t kTlsRevoked = 0x10;
constexpr std::uint32_t kTlsInsecure = 0x20;
constexpr std::uint32_t kTlsGenericError = 0x40;

// GIOErrorEnum values the engine's network process reports.
constexpr int kIoTimedOut = 24;
constexpr int kIoCancelled = 19;
constexpr int kIoHostNotFound = 28;
constexpr int kIoPartialInput = 34;  // "connection terminated unexpectedly"
constexpr int kIoConnectionRefused = 39;
constexpr int kIoHostUnreachable = 41;
constexpr int kIoNetworkUnreachable = 42;
constexpr int kIoConnectionClosed = 44;  // reset by peer

// GTlsError values.
constexpr int kTlsErrorBadCertificate = 2;
constexpr int kTlsErrorCertificateRequired = 5;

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
  if (flags & kTlsRevoked) return kCertificateRevoked;
  if (flags & kTlsBadIdentity) return kCertificateCommonNameIsIncorrect;
  if (flags & (kTlsExpired | kTlsNotActivated)) return kCertificateExpired;
  if (flags & (kTlsUnknownCa | kTlsInsecure | kTlsGenericError)) return kCertificateIsInvalid;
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
    if (!check->domain.empty() && !(check->domain == kGioErrorDomain && check->code == kIoCancelled)) {
      LoadFailure connection;
      connection.domain = check->domain;
      connection.code = check->code;
      return mapLoadFailure(connection);
    }
  }

  const auto& d = f.domain;
  if (d == kWebKitNetworkErrorDomain || (d == kGioErrorDomain && f.code == kIoCancelled)) {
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
      case kIoConnectionRefused:
        return kCannotConnect;
      case kIoConnectionClosed:
        return kConnectionReset;
      case kIoPartialInput:
        return kConnectionAborted;
      case kIoHostNotFound:
        return kHostNameNotResolved;
      case kIoTimedOut:
        return kTimeout;
      case kIoHostUnreachable:
        return kServerUnreachable;
      case kIoNetworkUnreachable:
        return kDisconnected;
      default:
        return kUnexpectedError;
    }
  }
  if (d == kTlsErrorDomain) {
    if (f.code == kTlsErrorCertificateRequired) return kClientCertificateContainsErrors;
    if (f.code == kTlsErrorBadCertificate) return kCertificateIsInvalid;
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
