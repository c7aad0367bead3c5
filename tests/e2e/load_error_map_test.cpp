// The load-failure table for the cases the end-to-end tests cannot provoke
// with the demo service (revoked or not-yet-valid certificates, flag
// combinations, client certificates), and the rules that decide between
// "report" and "nothing to report".
#include "webview/webkit/load_error_map.h"

#include <gtest/gtest.h>

#include <optional>

namespace vd::webview::webkit {
namespace {

struct Case {
  const char* name;
  LoadFailure failure;
  std::optional<int> status;
};

LoadFailure tls(std::uint32_t flags) {
  LoadFailure f;
  f.domain = kTlsErrorDomain;
  f.tlsFlags = flags;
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
  auto f = error(kGioErrorDomain, 19);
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
  auto clientCertificate = error(kGioErrorDomain, 44);
  clientCertificate.authentication = CancelledAuthentication::clientCertificate;
  auto redirectedToRefusedPort = error(kWebKitPolicyErrorDomain, 103);
  redirectedToRefusedPort.redirected = true;
  auto tooManyRedirects = error("", 0);
  tooManyRedirects.redirected = true;
  // A certificate problem decides even when the watchdog also stopped the load.
  auto tlsAndWatchdog = tls(0x08);
  tlsAndWatchdog.watchdogStopped = true;

  const Case cases[] = {
      {"revoked wins over every other flag", tls(0x10 | 0x02 | 0x08 | 0x01), 4},
      {"bad identity wins over expiry", tls(0x02 | 0x08 | 0x01), 1},
      {"expired", tls(0x08), 2},
      {"not yet valid", tls(0x04 | 0x01), 2},
      {"unknown CA", tls(0x01), 5},
      {"insecure algorithm", tls(0x20), 5},
      {"generic certificate error", tls(0x40), 5},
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
      {"unknown host", error(kResolverErrorDomain, 0), 13},
      {"connection refused", error(kGioErrorDomain, 39), 12},
      {"connection reset", error(kGioErrorDomain, 44), 10},
      {"connection terminated unexpectedly", error(kGioErrorDomain, 34), 9},
      {"unparsable response", error(kSoupSessionErrorDomain, 0), 8},
      {"soup redirect limit", error(kSoupSessionErrorDomain, 2), 15},
      {"TLS certificate required", error(kTlsErrorDomain, 5), 3},
      {"cancelled, not checked: a stop", error(kGioErrorDomain, 19), 14},
      {"cancelled, check found an expired certificate", cancelledThenChecked({0x08, "", 0}), 2},
      {"cancelled, check found a wrong name on an unknown CA", cancelledThenChecked({0x02 | 0x01, "", 0}), 1},
      {"cancelled, check found an unknown CA", cancelledThenChecked({0x01, kTlsErrorDomain, 2}), 5},
      {"cancelled, check found a revoked certificate", cancelledThenChecked({0x10 | 0x08, "", 0}), 4},
      {"cancelled, no certificate problem", cancelledThenChecked({}), 14},
      {"cancelled, check found flags but superseded", cancelledThenChecked({0x08, "", 0}, true), std::nullopt},
      {"cancelled, no certificate problem, superseded", cancelledThenChecked({}, true), std::nullopt},
      {"cancelled, check refused", cancelledThenChecked({0, kGioErrorDomain, 39}), 12},
      {"cancelled, check timed out", cancelledThenChecked({0, kGioErrorDomain, 24}), 7},
      // Without flags a TLS failure says nothing about the certificate.
      {"cancelled, check failed in TLS without flags", cancelledThenChecked({0, kTlsErrorDomain, 2}), 16},
      {"cancelled, check itself cancelled", cancelledThenChecked({0, kGioErrorDomain, 19}), 14},
      {"anything else", error("some-other-quark", 7), 16},
      {"no domain, no redirect", error("", 0), 16},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mapLoadFailure(c.failure), c.status) << c.name;
  }
}

}  // namespace
}  // namespace vd::webview::webkit
