#include "webview/link_policy.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <string>

#include "webview/origin.h"

namespace vd::webview {

namespace {

// Schemes that name a person, a number or a calendar and that the desktop
// answers by opening a mail, phone, chat or calendar program on that address.
// An allow-list: the schemes that reach local files (file, smb, sftp, help,
// ghelp, man), run code (javascript, and the many application schemes that
// start programs) or carry content (data, blob) are simply not on it.
constexpr std::array<std::string_view, 12> kDesktopSchemes = {
    "mailto", "tel", "callto", "sms", "sip", "sips", "xmpp", "im", "irc", "ircs", "webcal", "geo",
};

// What pages use in frames and for downloads of generated files. The engine
// applies its own rules to them (a page cannot put a data: document in the
// main frame), so for a page's own navigations nothing is left for us to add.
constexpr std::array<std::string_view, 3> kFrameSchemes = {"about", "blob", "data"};

// The scheme, lower case, as RFC 3986 spells one: a letter, then letters,
// digits, "+", "-" or "."; no value when the address does not start with one.
std::optional<std::string> schemeOf(std::string_view address) {
  const auto colon = address.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  std::string scheme;
  for (std::size_t i = 0; i < colon; ++i) {
    const auto c = static_cast<unsigned char>(address[i]);
    const bool ok = std::isalpha(c) || (i > 0 && (std::isdigit(c) || c == '+' || c == '-' || c == '.'));
    if (!ok || c > 0x7F) return std::nullopt;
    scheme.push_back(static_cast<char>(std::tolower(c)));
  }
  return scheme;
}

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& list, const std::string& scheme) {
  return std::find(list.begin(), list.end(), scheme) != list.end();
}

// A blob: address names the origin that made it: "blob:https://host/uuid".
bool blobOfPageOrigin(std::string_view address, std::string_view pageAddress) {
  return sameOrigin(address.substr(address.find(':') + 1), pageAddress);
}

}  // namespace

LinkRoute routeNavigation(const NavigationRequest& request) {
  const auto scheme = schemeOf(request.address);
  if (!scheme) return LinkRoute::ignore;
  if (*scheme == "https") return LinkRoute::view;
  const bool chosenByUser = request.userGesture && request.path != NavigationPath::redirect;
  if (*scheme == "http" || contains(kDesktopSchemes, *scheme)) {
    return chosenByUser ? LinkRoute::desktop : LinkRoute::ignore;
  }
  if (contains(kFrameSchemes, *scheme)) {
    switch (request.path) {
      case NavigationPath::link:
        return LinkRoute::view;
      case NavigationPath::redirect:
        return LinkRoute::ignore;
      case NavigationPath::newWindow:
        // A window of the page's own making; never a document from elsewhere.
        return *scheme == "blob" && blobOfPageOrigin(request.address, request.pageAddress) ? LinkRoute::view
                                                                                          : LinkRoute::ignore;
    }
  }
  return LinkRoute::ignore;
}

bool mayLoadInView(std::string_view address) {
  const auto scheme = schemeOf(address);
  // Nothing but a host may follow: "https:foo" is no address of a server.
  return scheme && *scheme == "https" && address.substr(scheme->size()).starts_with("://") &&
         address.size() > scheme->size() + 3;
}

}  // namespace vd::webview
