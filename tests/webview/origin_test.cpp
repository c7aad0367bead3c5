// Which addresses count as the same origin as the service's start address.
#include <gtest/gtest.h>

#include "webview/origin.h"

namespace vd::webview {
namespace {

TEST(Origin, SameOriginTable) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"https://workspace.test/login", "https://workspace.test/calls?x=1#y", true},
      {"https://workspace.test/login", "HTTPS://Workspace.TEST/", true},
      {"https://workspace.test/login", "https://workspace.test:443/", true},
      {"https://localhost:8443/login", "https://localhost:8443/second", true},
      {"https://[::1]:8443/login", "https://[::1]:8443/x", true},
      {"https://user@workspace.test/", "https://workspace.test/", true},
      {"https://workspace.test/login", "http://workspace.test/login", false},
      {"https://workspace.test/login", "https://workspace.test:8443/login", false},
      {"https://workspace.test/login", "https://workspace.test.evil.test/", false},
      {"https://workspace.test/login", "https://workspace.test@evil.test/", false},
      {"https://workspace.test/login", "https://evil.test/?https://workspace.test/", false},
      {"https://workspace.test/login", "https://evil.test\\@workspace.test/", false},
      {"https://workspace.test/login", "about:blank", false},
      {"https://workspace.test/login", "", false},
      {"https://workspace.test/login", "https:///login", false},
      {"https://workspace.test/login", "https://workspace.test:0/", false},
      {"https://workspace.test/login", "https://workspace.test:99999/", false},
      {"https://[::1]:8443/login", "https://[::1/", false},
      {"file:///etc/passwd", "file:///etc/passwd", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sameOrigin(c.a, c.b), c.same) << c.a << " vs " << c.b;
  }
}

}  // namespace
}  // namespace vd::webview
