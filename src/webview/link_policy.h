// Where a navigation that a page asks for may go: into the view, out to the
// desktop's own handler for the address, or nowhere. One rule for links,
// redirects and window requests alike, so that every path that can open an
// address outside the view asks the same question.
#pragma once

#include <cstdint>
#include <string_view>

namespace vd::webview {

enum class LinkRoute {
  // The engine loads it (or refuses it by its own rules).
  view,
  // Handed to the desktop's default handler; the page stays as it was.
  desktop,
  // Dropped: the page stays as it was and nothing else happens.
  ignore,
};

// How the navigation came about. A redirect's destination is the server's
// choice, whoever started the load; a new window is loaded by us on the
// page's behalf, so none of the engine's own rules for page navigations
// applies to it.
enum class NavigationPath { link, redirect, newWindow };

struct NavigationRequest {
  std::string_view address;
  NavigationPath path = NavigationPath::link;
  // The navigation follows the user's own click or key press in the page.
  bool userGesture = false;
  // The address of the page that asks: a blob: address is its creator's
  // origin, and only that origin may open it in a window.
  std::string_view pageAddress;
};

// https: loads in the view. Only after a gesture, and never from a redirect,
// does anything leave for the desktop: the schemes of mail, telephony, chat
// and calendars for their programs, and plain http: for the web browser,
// since the window of an HTTPS-only service shows no page sent in clear
// text. Frames keep about:, data: and blob:, under the engine's own rules.
// A scheme that opens local files or starts a program is never one click
// from any page.
LinkRoute routeNavigation(const NavigationRequest& request);

// Whether the client itself may load `address` into the view: what the
// service is, https:, and nothing else. Every address the client keeps and
// loads again ("Try again", "Open home", the reload keys, a reload after a
// crash) passes here first, so an address that an engine or a server put in
// its way (javascript:, data:, file:) can never be run by a load of ours.
bool mayLoadInView(std::string_view address);

// One hand-off to the desktop per act of the user's. A click whose script
// then asks for fifty mail windows is one act: its first address leaves,
// the others are dropped. The engine's gesture flag alone says only that an
// act happened recently, and stays set for every request of that act.
class DesktopHandoffs {
 public:
  // `inputStamp` names the user's latest press or key in the page (any value
  // that changes with each one), 0 when there was none.
  bool take(std::uint64_t inputStamp) noexcept {
    if (inputStamp == 0 || inputStamp == spent_) return false;
    spent_ = inputStamp;
    return true;
  }

 private:
  std::uint64_t spent_ = 0;
};

}  // namespace vd::webview
