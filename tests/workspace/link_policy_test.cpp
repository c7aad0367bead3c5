// Which navigations leave for the desktop, which the view loads, and which
// are dropped.
#include <gtest/gtest.h>

#include "webview/link_policy.h"

namespace vd::webview {
namespace {

TEST(LinkPolicy, RouteTable) {
  struct Case {
    const char* address;
    bool gesture;
    LinkRoute route;
  };
  const Case cases[] = {
      {"https://workspace.test/next", true, LinkRoute::view},
      {"HTTP://workspace.test/", false, LinkRoute::view},
      {"about:blank", false, LinkRoute::view},
      {"blob:https://workspace.test/5f0c", true, LinkRoute::view},
      {"mailto:team@workspace.test?subject=Hi", true, LinkRoute::desktop},
      {"MailTo:team@workspace.test", true, LinkRoute::desktop},
      {"tel:+15551234", true, LinkRoute::desktop},
      {"webcal://workspace.test/cal.ics", true, LinkRoute::desktop},
      // Without the user's own click or key press nothing leaves the view.
      {"mailto:team@workspace.test", false, LinkRoute::ignore},
      {"tel:+15551234", false, LinkRoute::ignore},
      // Local files, code and schemes that start programs never reach the desktop.
      {"file:///etc/passwd", true, LinkRoute::ignore},
      {"javascript:alert(1)", true, LinkRoute::ignore},
      {"smb://server/share", true, LinkRoute::ignore},
      {"sftp://server/home", true, LinkRoute::ignore},
      {"ghelp:///usr/share/help", true, LinkRoute::ignore},
      {"vscode://file/etc/passwd", true, LinkRoute::ignore},
      {"x-scheme-handler:anything", true, LinkRoute::ignore},
      // Not a scheme at all.
      {"", true, LinkRoute::ignore},
      {":mailto", true, LinkRoute::ignore},
      {"1tel:123", true, LinkRoute::ignore},
      {"mail to:x", true, LinkRoute::ignore},
      {"m\xc3\xa4ilto:x", true, LinkRoute::ignore},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(routeNavigation(c.address, c.gesture), c.route) << c.address << " gesture=" << c.gesture;
  }
}

}  // namespace
}  // namespace vd::webview
