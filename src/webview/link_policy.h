// Where a navigation that a page asks for may go: into the view, out to the
// desktop's own handler for the address, or nowhere. One rule for links,
// redirects and window requests alike, so that every path that can open an
// address outside the view asks the same question.
#pragma once

#include <string_view>

namespace vd::webview {

enum class LinkRoute {
  // The engine loads it (or refuses it by its own rules): http(s), and the
  // engine's internal schemes that pages use for frames and downloads.
  view,
  // Handed to the desktop's default handler; the page stays as it was.
  desktop,
  // Dropped: the page stays as it was and nothing else happens.
  ignore,
};

// `userGesture`: the navigation follows the user's own click or key press in
// the page. Only the schemes of mail, telephony, chat and calendars ever
// leave for the desktop, and only after a gesture: a scheme that opens local
// files or starts a program must not be one click from any page.
LinkRoute routeNavigation(std::string_view address, bool userGesture);

}  // namespace vd::webview
