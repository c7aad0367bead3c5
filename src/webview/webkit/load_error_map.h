// What a failed load in WebKitGTK means as a web error status.
//
// Kept free of WebKit and GLib types so that the whole table can be checked
// without an engine: the backend fills in the facts it observed and this
// decides. GError domains are given by their quark strings, so libsoup need
// not be linked to recognise its errors.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "webview/web_error_status.h"

namespace vd::webview::webkit {

// The quark strings of the domains the mapping knows.
inline constexpr std::string_view kWebKitNetworkErrorDomain = "WebKitNetworkError";
inline constexpr std::string_view kWebKitPolicyErrorDomain = "WebKitPolicyError";
inline constexpr std::string_view kGioErrorDomain = "g-io-error-quark";
inline constexpr std::string_view kResolverErrorDomain = "g-resolver-error-quark";
inline constexpr std::string_view kTlsErrorDomain = "g-tls-error-quark";
inline constexpr std::string_view kSoupSessionErrorDomain = "soup-session-error-quark";
// WebKit's domain for errors of its own making, such as the refusal of a
// scheme it does not load at all.
inline constexpr std::string_view kWebKitInternalErrorDomain = "WebKitInternal";
// WEBKIT_NETWORK_ERROR_CANCELLED, the engine's own cancellation of a load.
inline constexpr int kWebKitNetworkCancelled = 302;
// WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE: the load became
// a download, or its response was ignored.
inline constexpr int kWebKitPolicyFrameLoadInterrupted = 102;

// Why the authenticate signal of this load was answered with cancel.
enum class CancelledAuthentication { none, server, proxy, clientCertificate };

// What our own TLS handshake with the server found, for a load the engine
// ended with a g-io cancellation without telling its certificate flags.
struct CertificateCheck {
  // GTlsCertificateFlags the server's certificate failed with; 0 when it passed.
  std::uint32_t tlsFlags = 0;
  // Why the connection failed before a certificate could be judged; empty when it did not.
  std::string_view domain;
  int code = 0;
};

struct LoadFailure {
  std::string_view domain;  // g_quark_to_string(error->domain); empty when there was no domain
  int code = 0;
  // GTlsCertificateFlags from load-failed-with-tls-errors of this load, if it came.
  std::uint32_t tlsFlags = 0;
  CancelledAuthentication authentication = CancelledAuthentication::none;
  // Our no-response watchdog stopped this load.
  bool watchdogStopped = false;
  // A newer navigation took over: the engine cancelled this one for it.
  bool superseded = false;
  // The load had been redirected before it failed.
  bool redirected = false;
  // The engine named, for a load that asked for the service's kind of
  // address, one that the client never opens (javascript:, data:, about:):
  // where a server's redirect led.
  bool refusedDestination = false;
  // Set once our own look at the server's certificate has finished.
  std::optional<CertificateCheck> certificateCheck;
};

// The status to report, or no value when the failure is not an error for the
// user (a superseded load, a load the engine hands elsewhere).
std::optional<WebErrorStatus> mapLoadFailure(const LoadFailure& failure);

// TLS certificate flags alone, in the precedence the status table uses; no
// value when no flag that means a certificate problem is set.
std::optional<WebErrorStatus> mapTlsFlags(std::uint32_t flags);

}  // namespace vd::webview::webkit
