// The load-failure table for the cases the end-to-end tests cannot provoke
// with the demo service (revoked or not-yet-valid certificates, flag
// combinations, client certificates), and the rules that decide between
// "report" and "nothing to report".
#include "webview/webkit/load_error_map.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <optional>

namespace vd::webview::webkit {
namespace {

using S = WebErrorStatus;

// One row of the table: a failure as the engine would describe it and the status expected for it.
struct Case {
  const char* name;
  LoadFailure failure;
  // Empty means that nothing is to be reported, which is a different result from unexpectedError.
  std::optional<WebErrorStatus> status;
};

// Flags as GTlsCertificateFlags, by GLib's names.
template <typename... Flags>
constexpr std::uint32_t flags(Flags... set) {
  // The fold starts from 0U, so an empty list gives 0. For example, G_TLS_CERTIFICATE_EXPIRED (8)
  // with G_TLS_CERTIFICATE_UNKNOWN_CA (1) gives 9.
  return (0U | ... | static_cast<std::uint32_t>(set));
}

// A failure described by its certificate flags; the error code keeps its default, so the flags
// alone have to decide the status.
LoadFailure tls(std::uint32_t set) {
  LoadFailure f;
  f.domain = kTlsErrorDomain;
  f.tlsFlags = set;
  return f;
}

// A failure described by domain and code, with no certificate flags and no markers. The test adds
// markers to copies of it to show what each one changes.
LoadFailure error(std::string_view domain, int code) {
  LoadFailure f;
  f.domain = domain;
  f.code = code;
  return f;
}

// A load the engine ended with a g-io cancellation and no certificate flags,
// after our own handshake with the server found `check`.
LoadFailure cancelledThenChecked(CertificateCheck check, bool superseded = false) {
  auto f = error(kGioErrorDomain, G_IO_ERROR_CANCELLED);
  // Rows for a cancellation that was never checked use error() directly, so "not checked" and
  // "checked, nothing found" are tested as separate inputs.
  f.certificateCheck = check;
  // Set together with a check result to show which wins: an expired certificate found for a
  // superseded load still expects no report.
  f.superseded = superseded;
  return f;
}

TEST(LoadErrorMap, FollowsTheTable) {
  // This failure, watchdog and cancelledAuth share one domain and code and differ in a single
  // marker. They expect no report, timeout and an authentication status, while the bare error
  // expects operationCanceled, so the marker has to be looked at before the code.
  auto superseded = error(kWebKitNetworkErrorDomain, kWebKitNetworkCancelled);
  superseded.superseded = true;
  auto watchdog = error(kWebKitNetworkErrorDomain, kWebKitNetworkCancelled);
  watchdog.watchdogStopped = true;
  auto cancelledAuth = error(kWebKitNetworkErrorDomain, kWebKitNetworkCancelled);
  cancelledAuth.authentication = CancelledAuthentication::server;
  // Copies the server case and replaces its authentication marker, so the two rows differ in
  // nothing else.
  auto proxyAuth = cancelledAuth;
  proxyAuth.authentication = CancelledAuthentication::proxy;
  // The same error without the marker is the "connection reset" row. The request for a client
  // certificate turns it into clientCertificateContainsErrors.
  auto clientCertificate = error(kGioErrorDomain, G_IO_ERROR_CONNECTION_CLOSED);
  clientCertificate.authentication = CancelledAuthentication::clientCertificate;
  // A restricted port reached directly expects cannotConnect; reached through a redirect it
  // expects redirectFailed.
  auto redirectedToRefusedPort = error(kWebKitPolicyErrorDomain, kWebKitPolicyCannotUseRestrictedPort);
  redirectedToRefusedPort.redirected = true;
  // An empty domain with code 0 carries no information of its own, so the redirect marker decides.
  // Without it the same input is the last row, unexpectedError.
  auto tooManyRedirects = error("", 0);
  tooManyRedirects.redirected = true;
  // No error is set here, so the marker alone must lead to cannotConnect.
  LoadFailure blankInstead;
  blankInstead.blankCommittedInstead = true;
  // A certificate problem decides even when the watchdog also stopped the load.
  auto tlsAndWatchdog = tls(flags(G_TLS_CERTIFICATE_EXPIRED));
  tlsAndWatchdog.watchdogStopped = true;

  // The certificate rows fix a ranking: revoked, then bad identity, then expired or not yet valid,
  // then the rest. The first row combines 16, 2, 8 and 1 into 27 and expects certificateRevoked;
  // the second has 11, without the 16, and expects the wrong-name status. For a cancelled load the
  // check's flags follow the same ranking, and without flags the check's own error counts: a
  // refused connection there gives cannotConnect, not operationCanceled. A superseded load expects
  // no report even when the check found flags. In a check's braces the order is flags, error
  // domain, error code.
  const Case cases[] = {
      {"revoked wins over every other flag",
       tls(flags(G_TLS_CERTIFICATE_REVOKED, G_TLS_CERTIFICATE_BAD_IDENTITY, G_TLS_CERTIFICATE_EXPIRED,
                 G_TLS_CERTIFICATE_UNKNOWN_CA)),
       S::certificateRevoked},
      {"bad identity wins over expiry",
       tls(flags(G_TLS_CERTIFICATE_BAD_IDENTITY, G_TLS_CERTIFICATE_EXPIRED, G_TLS_CERTIFICATE_UNKNOWN_CA)), S::certificateCommonNameIsIncorrect},
      {"expired", tls(flags(G_TLS_CERTIFICATE_EXPIRED)), S::certificateExpired},
      {"not yet valid", tls(flags(G_TLS_CERTIFICATE_NOT_ACTIVATED, G_TLS_CERTIFICATE_UNKNOWN_CA)), S::certificateExpired},
      {"unknown CA", tls(flags(G_TLS_CERTIFICATE_UNKNOWN_CA)), S::certificateIsInvalid},
      {"insecure algorithm", tls(flags(G_TLS_CERTIFICATE_INSECURE)), S::certificateIsInvalid},
      {"generic certificate error", tls(flags(G_TLS_CERTIFICATE_GENERIC_ERROR)), S::certificateIsInvalid},
      {"certificate flags over a watchdog stop", tlsAndWatchdog, S::certificateExpired},
      {"watchdog", watchdog, S::timeout},
      {"superseded by a newer navigation", superseded, std::nullopt},
      {"stopped, not superseded", error(kWebKitNetworkErrorDomain, kWebKitNetworkCancelled), S::operationCanceled},
      {"server authentication cancelled", cancelledAuth, S::validAuthenticationCredentialsRequired},
      {"proxy authentication cancelled", proxyAuth, S::validProxyAuthenticationRequired},
      {"client certificate asked, then reset", clientCertificate, S::clientCertificateContainsErrors},
      {"frame load interrupted (download)", error(kWebKitPolicyErrorDomain, kWebKitPolicyFrameLoadInterrupted), std::nullopt},
      {"refused port after a redirect", redirectedToRefusedPort, S::redirectFailed},
      {"refused port", error(kWebKitPolicyErrorDomain, kWebKitPolicyCannotUseRestrictedPort), S::cannotConnect},
      {"refused port, about:blank committed in its place", blankInstead, S::cannotConnect},
      {"too many redirects", tooManyRedirects, S::redirectFailed},
      {"unknown host", error(kResolverErrorDomain, G_RESOLVER_ERROR_NOT_FOUND), S::hostNameNotResolved},
      {"connection refused", error(kGioErrorDomain, G_IO_ERROR_CONNECTION_REFUSED), S::cannotConnect},
      {"connection reset", error(kGioErrorDomain, G_IO_ERROR_CONNECTION_CLOSED), S::connectionReset},
      // Route and proxy failures: GIO numbers them side by side, 37 to 43.
      {"host unreachable", error(kGioErrorDomain, G_IO_ERROR_HOST_UNREACHABLE), S::serverUnreachable},
      {"network unreachable", error(kGioErrorDomain, G_IO_ERROR_NETWORK_UNREACHABLE), S::disconnected},
      {"proxy connection failed", error(kGioErrorDomain, G_IO_ERROR_PROXY_FAILED), S::cannotConnect},
      {"proxy authentication failed", error(kGioErrorDomain, G_IO_ERROR_PROXY_AUTH_FAILED), S::validProxyAuthenticationRequired},
      {"proxy needs authentication", error(kGioErrorDomain, G_IO_ERROR_PROXY_NEED_AUTH), S::validProxyAuthenticationRequired},
      {"proxy not allowed", error(kGioErrorDomain, G_IO_ERROR_PROXY_NOT_ALLOWED), S::cannotConnect},
      {"connection terminated unexpectedly", error(kGioErrorDomain, G_IO_ERROR_PARTIAL_INPUT), S::connectionAborted},
      {"unparsable response", error(kSoupSessionErrorDomain, kSoupSessionParsing), S::errorHttpInvalidServerResponse},
      {"soup redirect limit", error(kSoupSessionErrorDomain, kSoupSessionTooManyRedirects), S::redirectFailed},
      {"TLS certificate required", error(kTlsErrorDomain, G_TLS_ERROR_CERTIFICATE_REQUIRED), S::clientCertificateContainsErrors},
      {"cancelled, not checked: a stop", error(kGioErrorDomain, G_IO_ERROR_CANCELLED), S::operationCanceled},
      {"cancelled, check found an expired certificate", cancelledThenChecked({flags(G_TLS_CERTIFICATE_EXPIRED), "", 0}),
       S::certificateExpired},
      {"cancelled, check found a wrong name on an unknown CA",
       cancelledThenChecked({flags(G_TLS_CERTIFICATE_BAD_IDENTITY, G_TLS_CERTIFICATE_UNKNOWN_CA), "", 0}), S::certificateCommonNameIsIncorrect},
      {"cancelled, check found an unknown CA",
       cancelledThenChecked({flags(G_TLS_CERTIFICATE_UNKNOWN_CA), kTlsErrorDomain, G_TLS_ERROR_BAD_CERTIFICATE}), S::certificateIsInvalid},
      {"cancelled, check found a revoked certificate",
       cancelledThenChecked({flags(G_TLS_CERTIFICATE_REVOKED, G_TLS_CERTIFICATE_EXPIRED), "", 0}), S::certificateRevoked},
      {"cancelled, no certificate problem", cancelledThenChecked({}), S::operationCanceled},
      {"cancelled, check found flags but superseded",
       cancelledThenChecked({flags(G_TLS_CERTIFICATE_EXPIRED), "", 0}, true), std::nullopt},
      {"cancelled, no certificate problem, superseded", cancelledThenChecked({}, true), std::nullopt},
      {"cancelled, check refused", cancelledThenChecked({0, kGioErrorDomain, G_IO_ERROR_CONNECTION_REFUSED}), S::cannotConnect},
      {"cancelled, check timed out", cancelledThenChecked({0, kGioErrorDomain, G_IO_ERROR_TIMED_OUT}), S::timeout},
      // Without flags a TLS failure says nothing about the certificate.
      {"cancelled, check failed in TLS without flags",
       cancelledThenChecked({0, kTlsErrorDomain, G_TLS_ERROR_BAD_CERTIFICATE}), S::unexpectedError},
      {"cancelled, check itself cancelled", cancelledThenChecked({0, kGioErrorDomain, G_IO_ERROR_CANCELLED}), S::operationCanceled},
      {"anything else", error("some-other-quark", 7), S::unexpectedError},
      {"no domain, no redirect", error("", 0), S::unexpectedError},
  };
  // All rows go through the same call, so a new case needs a new row and no further code.
  for (const auto& c : cases) {
    // EXPECT lets the remaining rows run after a mismatch, and the name tells which row failed.
    // Both sides are optionals, so a silent case fails if any status comes back, and a reported
    // one fails on an empty result.
    EXPECT_EQ(mapLoadFailure(c.failure), c.status) << c.name;
  }
}

}  // namespace
}  // namespace vd::webview::webkit
