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

struct Case {
  const char* name;
  LoadFailure failure;
  std::optional<int> status;
};

// Flags as GTlsCertificateFlags, by GLib's names.
template <typename... Flags>
constexpr std::uint32_t flags(Flags... set) {
  return (0U | ... | static_cast<std::uint32_t>(set));
}

LoadFailure tls(std::uint32_t set) {
  LoadFailure f;
  f.domain = kTlsErrorDomain;
  f.tlsFlags = set;
  return f;
}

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
  f.certificateCheck = check;
  f.superseded = superseded;
  return f;
}

TEST(LoadErrorMap, FollowsTheTable) {
  auto superseded = error(kWebKitNetworkErrorDomain, 302);
  superseded.superseded = true;
  auto watchdog = error(kWebKitNetworkErrorDomain, 302);
  watchdog.watchdogStopped = true;
  auto cancelledAuth = error(kWebKitNetworkErrorDomain, 302);
  cancelledAuth.authentication = CancelledAuthentication::server;
  auto proxyAuth = cancelledAuth;
  proxyAuth.authentication = CancelledAuthentication::proxy;
  auto clientCertificate = error(kGioErrorDomain, G_IO_ERROR_CONNECTION_CLOSED);
  clientCertificate.authentication = CancelledAuthentication::clientCertificate;
  auto redirectedToRefusedPort = error(kWebKitPolicyErrorDomain, 103);
  redirectedToRefusedPort.redirected = true;
  auto tooManyRedirects = error("", 0);
  tooManyRedirects.redirected = true;
  // A certificate problem decides even when the watchdog also stopped the load.
  auto tlsAndWatchdog = tls(flags(G_TLS_CERTIFICATE_EXPIRED));
  tlsAndWatchdog.watchdogStopped = true;

  const Case cases[] = {
      {"revoked wins over every other flag",
       tls(flags(G_TLS_CERTIFICATE_REVOKED, G_TLS_CERTIFICATE_BAD_IDENTITY, G_TLS_CERTIFICATE_EXPIRED,
                 G_TLS_CERTIFICATE_UNKNOWN_CA)),
       4},
      {"bad identity wins over expiry",
       tls(flags(G_TLS_CERTIFICATE_BAD_IDENTITY, G_TLS_CERTIFICATE_EXPIRED, G_TLS_CERTIFICATE_UNKNOWN_CA)), 1},
      {"expired", tls(flags(G_TLS_CERTIFICATE_EXPIRED)), 2},
      {"not yet valid", tls(flags(G_TLS_CERTIFICATE_NOT_ACTIVATED, G_TLS_CERTIFICATE_UNKNOWN_CA)), 2},
      {"unknown CA", tls(flags(G_TLS_CERTIFICATE_UNKNOWN_CA)), 5},
      {"insecure algorithm", tls(flags(G_TLS_CERTIFICATE_INSECURE)), 5},
      {"generic certificate error", tls(flags(G_TLS_CERTIFICATE_GENERIC_ERROR)), 5},
      {"certificate flags over a watchdog stop", tlsAndWatchdog, 2},
      {"watchdog", watchdog, 7},
      {"superseded by a newer navigation", superseded, std::nullopt},
      {"stopped, not superseded", error(kWebKitNetworkErrorDomain, 302), 14},
      {"server authentication cancelled", cancelledAuth, 17},
      {"proxy authentication cancelled", proxyAuth, 18},
      {"client certificate asked, then reset", clientCertificate, 3},
      {"frame load interrupted (download)", error(kWebKitPolicyErrorDomain, 102), std::nullopt},
      {"refused port after a redirect", redirectedToRefusedPort, 15},
      {"refused port", error(kWebKitPolicyErrorDomain, 103), 12},
      {"too many redirects", tooManyRedirects, 15},
      {"unknown host", error(kResolverErrorDomain, G_RESOLVER_ERROR_NOT_FOUND), 13},
      {"connection refused", error(kGioErrorDomain, G_IO_ERROR_CONNECTION_REFUSED), 12},
      {"connection reset", error(kGioErrorDomain, G_IO_ERROR_CONNECTION_CLOSED), 10},
      // Route and proxy failures: GIO numbers them side by side, 37 to 43.
      {"host unreachable", error(kGioErrorDomain, G_IO_ERROR_HOST_UNREACHABLE), 6},
      {"network unreachable", error(kGioErrorDomain, G_IO_ERROR_NETWORK_UNREACHABLE), 11},
      {"proxy connection failed", error(kGioErrorDomain, G_IO_ERROR_PROXY_FAILED), 12},
      {"proxy authentication failed", error(kGioErrorDomain, G_IO_ERROR_PROXY_AUTH_FAILED), 18},
      {"proxy needs authentication", error(kGioErrorDomain, G_IO_ERROR_PROXY_NEED_AUTH), 18},
      {"proxy not allowed", error(kGioErrorDomain, G_IO_ERROR_PROXY_NOT_ALLOWED), 12},
      {"connection terminated unexpectedly", error(kGioErrorDomain, G_IO_ERROR_PARTIAL_INPUT), 9},
      {"unparsable response", error(kSoupSessionErrorDomain, 0), 8},
      {"soup redirect limit", error(kSoupSessionErrorDomain, 2), 15},
      {"TLS certificate required", error(kTlsErrorDomain, G_TLS_ERROR_CERTIFICATE_REQUIRED), 3},
      {"cancelled, not checked: a stop", error(kGioErrorDomain, G_IO_ERROR_CANCELLED), 14},
      {"cancelled, check found an expired certificate", cancelledThenChecked({flags(G_TLS_CERTIFICATE_EXPIRED), "", 0}),
       2},
      {"cancelled, check found a wrong name on an unknown CA",
       cancelledThenChecked({flags(G_TLS_CERTIFICATE_BAD_IDENTITY, G_TLS_CERTIFICATE_UNKNOWN_CA), "", 0}), 1},
      {"cancelled, check found an unknown CA",
       cancelledThenChecked({flags(G_TLS_CERTIFICATE_UNKNOWN_CA), kTlsErrorDomain, G_TLS_ERROR_BAD_CERTIFICATE}), 5},
      {"cancelled, check found a revoked certificate",
       cancelledThenChecked({flags(G_TLS_CERTIFICATE_REVOKED, G_TLS_CERTIFICATE_EXPIRED), "", 0}), 4},
      {"cancelled, no certificate problem", cancelledThenChecked({}), 14},
      {"cancelled, check found flags but superseded",
       cancelledThenChecked({flags(G_TLS_CERTIFICATE_EXPIRED), "", 0}, true), std::nullopt},
      {"cancelled, no certificate problem, superseded", cancelledThenChecked({}, true), std::nullopt},
      {"cancelled, check refused", cancelledThenChecked({0, kGioErrorDomain, G_IO_ERROR_CONNECTION_REFUSED}), 12},
      {"cancelled, check timed out", cancelledThenChecked({0, kGioErrorDomain, G_IO_ERROR_TIMED_OUT}), 7},
      // Without flags a TLS failure says nothing about the certificate.
      {"cancelled, check failed in TLS without flags",
       cancelledThenChecked({0, kTlsErrorDomain, G_TLS_ERROR_BAD_CERTIFICATE}), 16},
      {"cancelled, check itself cancelled", cancelledThenChecked({0, kGioErrorDomain, G_IO_ERROR_CANCELLED}), 14},
      {"anything else", error("some-other-quark", 7), 16},
      {"no domain, no redirect", error("", 0), 16},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mapLoadFailure(c.failure), c.status) << c.name;
  }
}

}  // namespace
}  // namespace vd::webview::webkit
