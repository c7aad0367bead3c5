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

#include "webview/load_failure.h"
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
// WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT.
inline constexpr int kWebKitPolicyCannotUseRestrictedPort = 103;
// The SoupSessionError values the table names.
inline constexpr int kSoupSessionParsing = 0;
inline constexpr int kSoupSessionEncoding = 1;
inline constexpr int kSoupSessionTooManyRedirects = 2;
inline constexpr int kSoupSessionRedirectNoLocation = 4;
inline constexpr int kSoupSessionRedirectBadUri = 5;
// Copies of the engine's numbers, so that this table and its test need no
// engine headers; the module checks each against the engine's own
// enumerators when it is built (load_error_numbers.cpp).

// The status to report, or no value when the failure is not an error for the
// user (a superseded load, a load the engine hands elsewhere). What every
// engine means alike (a redirect the link policy refused) is decided above
// this table, by LoadErrors::statusOf.
std::optional<WebErrorStatus> mapLoadFailure(const LoadFailure& failure);

// TLS certificate flags alone, in the precedence the status table uses; no
// value when no flag that means a certificate problem is set.
std::optional<WebErrorStatus> mapTlsFlags(std::uint32_t flags);

// The table above, and WebKit's names for a cancellation, a download and a
// cut-short body, as the load tracker asks for them.
const LoadErrors& webKitLoadErrors();

}  // namespace vd::webview::webkit
