// Which navigations leave for the desktop, which the view loads, and which
// are dropped, on every path a page can take: a link, a redirect, a pop-up.
#include <gtest/gtest.h>

#include "webview/link_policy.h"

namespace vd::webview {
namespace {

constexpr auto kLink = NavigationPath::link;
constexpr auto kRedirect = NavigationPath::redirect;
constexpr auto kPopup = NavigationPath::newWindow;
constexpr const char* kPage = "https://workspace.test/home";

TEST(LinkPolicy, RouteTable) {
  struct Case {
    const char* address;
    NavigationPath path;
    bool gesture;
    LinkRoute route;
  };
  const Case cases[] = {
      {"https://workspace.test/next", kLink, true, LinkRoute::view},
      {"HTTPS://elsewhere.test/", kLink, false, LinkRoute::view},
      {"https://workspace.test/next", kRedirect, false, LinkRoute::view},
      {"https://workspace.test/popup", kPopup, true, LinkRoute::view},
      // Plain http is never shown here: the desktop's browser after a click,
      // else nowhere; a redirect carries the click of the load it belongs to,
      // yet the server chose where it goes.
      {"http://workspace.test/", kLink, true, LinkRoute::desktop},
      {"http://workspace.test/", kPopup, true, LinkRoute::desktop},
      {"HTTP://workspace.test/", kLink, false, LinkRoute::ignore},
      {"http://workspace.test/", kPopup, false, LinkRoute::ignore},
      {"http://workspace.test/", kRedirect, true, LinkRoute::ignore},
      // Frames keep about:, data: and blob: under the engine's rules; a
      // window opened for the page gets none of them from elsewhere.
      {"about:blank", kLink, false, LinkRoute::view},
      {"about:blank", kPopup, true, LinkRoute::ignore},
      {"data:text/html,<p>x</p>", kLink, false, LinkRoute::view},
      {"data:text/html,<p>x</p>", kPopup, true, LinkRoute::ignore},
      {"data:text/html,<p>x</p>", kRedirect, true, LinkRoute::ignore},
      {"blob:https://workspace.test/5f0c", kLink, true, LinkRoute::view},
      {"blob:https://workspace.test/5f0c", kPopup, true, LinkRoute::view},
      {"blob:https://elsewhere.test/5f0c", kPopup, true, LinkRoute::ignore},
      {"blob:https://workspace.test:8443/5f0c", kPopup, true, LinkRoute::ignore},
      {"blob:null/5f0c", kPopup, true, LinkRoute::ignore},
      {"blob:https://workspace.test/5f0c", kRedirect, true, LinkRoute::ignore},
      // The desktop's programs, after the user's own click or key press only.
      {"mailto:team@workspace.test?subject=Hi", kLink, true, LinkRoute::desktop},
      {"MailTo:team@workspace.test", kPopup, true, LinkRoute::desktop},
      {"tel:+15551234", kLink, true, LinkRoute::desktop},
      {"webcal://workspace.test/cal.ics", kLink, true, LinkRoute::desktop},
      {"mailto:team@workspace.test", kLink, false, LinkRoute::ignore},
      {"tel:+15551234", kPopup, false, LinkRoute::ignore},
      {"mailto:team@workspace.test", kRedirect, true, LinkRoute::ignore},
      // Local files, code and schemes that start programs: nowhere, on any path.
      {"file:///etc/passwd", kLink, true, LinkRoute::ignore},
      {"file:///etc/passwd", kRedirect, true, LinkRoute::ignore},
      {"file:///etc/passwd", kPopup, true, LinkRoute::ignore},
      {"javascript:alert(1)", kLink, true, LinkRoute::ignore},
      {"javascript:alert(1)", kPopup, true, LinkRoute::ignore},
      {"smb://server/share", kLink, true, LinkRoute::ignore},
      {"sftp://server/home", kLink, true, LinkRoute::ignore},
      {"ghelp:///usr/share/help", kLink, true, LinkRoute::ignore},
      {"vscode://file/etc/passwd", kLink, true, LinkRoute::ignore},
      {"x-scheme-handler:anything", kLink, true, LinkRoute::ignore},
      // Not a scheme at all.
      {"", kLink, true, LinkRoute::ignore},
      {":mailto", kLink, true, LinkRoute::ignore},
      {"1tel:123", kLink, true, LinkRoute::ignore},
      {"mail to:x", kLink, true, LinkRoute::ignore},
      {"m\xc3\xa4ilto:x", kLink, true, LinkRoute::ignore},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(routeNavigation({c.address, c.path, c.gesture, kPage}), c.route)
        << c.address << " path=" << static_cast<int>(c.path) << " gesture=" << c.gesture;
  }
}

// What the client loads by itself: addresses it keeps and loads again.
TEST(LinkPolicy, OnlyServiceAddressesAreLoadedByTheClient) {
  struct Case {
    const char* address;
    bool loadable;
  };
  const Case cases[] = {
      {"https://workspace.test/login", true},
      {"HTTPS://workspace.test:8443/x?y#z", true},
      {"javascript:document.body.innerHTML='x'", false},
      {"JavaScript:alert(1)", false},
      {" javascript:alert(1)", false},
      {"data:text/html,<script>alert(1)</script>", false},
      {"file:///etc/passwd", false},
      {"about:blank", false},
      {"http://workspace.test/", false},
      {"blob:https://workspace.test/5f0c", false},
      {"ftp://workspace.test/", false},
      {"x-unknown:payload", false},
      {"https:", false},
      {"https:javascript:alert(1)", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(mayLoadInView(c.address), c.loadable) << c.address;
}

TEST(LinkPolicy, OneHandOffPerUserAct) {
  DesktopHandoffs handoffs;
  EXPECT_FALSE(handoffs.take(0)) << "no act of the user's at all";
  EXPECT_TRUE(handoffs.take(1000));
  // The same click's script asking again, fifty times over.
  for (int i = 0; i < 50; ++i) EXPECT_FALSE(handoffs.take(1000));
  EXPECT_TRUE(handoffs.take(2500)) << "a new click";
  EXPECT_FALSE(handoffs.take(2500));
}

}  // namespace
}  // namespace vd::webview
