// The error table copies a few of the engine's numbers so that it and its
// test build without the engine. Built into the module, these fail the build
// when an engine release moves one of them, instead of letting a load error
// silently fall through to the wrong card.
#include <libsoup/soup.h>
#include <webkit/webkit.h>

#include "webview/webkit/load_error_map.h"

namespace vd::webview::webkit {

static_assert(kWebKitNetworkCancelled == WEBKIT_NETWORK_ERROR_CANCELLED);
static_assert(kWebKitPolicyFrameLoadInterrupted == WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE);
static_assert(kWebKitPolicyCannotUseRestrictedPort == WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT);
static_assert(kSoupSessionParsing == SOUP_SESSION_ERROR_PARSING);
static_assert(kSoupSessionEncoding == SOUP_SESSION_ERROR_ENCODING);
static_assert(kSoupSessionTooManyRedirects == SOUP_SESSION_ERROR_TOO_MANY_REDIRECTS);
static_assert(kSoupSessionRedirectNoLocation == SOUP_SESSION_ERROR_REDIRECT_NO_LOCATION);
static_assert(kSoupSessionRedirectBadUri == SOUP_SESSION_ERROR_REDIRECT_BAD_URI);

}  // namespace vd::webview::webkit
