// Web origins (scheme, host, port) of absolute http(s) addresses, for
// deciding whether a page belongs to the service.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vd::webview {

struct Origin {
  std::string scheme;  // "https" or "http", lower case
  std::string host;    // lower case; an IPv6 address keeps its brackets
  int port = 0;        // the scheme's default when none is written
  friend bool operator==(const Origin&, const Origin&) = default;
};

// No value for anything but an absolute http or https address with a host.
std::optional<Origin> originOf(std::string_view url);

// True only when both are http(s) addresses with the same origin.
bool sameOrigin(std::string_view a, std::string_view b);

}  // namespace vd::webview
