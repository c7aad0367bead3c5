// The page a permission request speaks for, and whether a frame of another
// origin may have made it: named by the engine or not.
#include "webview/requesting_page.h"

#include <gtest/gtest.h>

#include <vector>

namespace vd::webview {
namespace {

const std::vector<PermissionKind> kClipboard = {PermissionKind::clipboardRead};
const std::vector<PermissionKind> kMicrophone = {PermissionKind::microphone};

TEST(RequestingPage, ANamedFrameIsJudgedAgainstTheCommittedPage) {
  RequestingPage page;
  EXPECT_TRUE(page.refuses("https://svc.test", kMicrophone)) << "before any page";
  page.committed("https://svc.test/app");
  EXPECT_FALSE(page.refuses("https://svc.test", kMicrophone));
  EXPECT_FALSE(page.refuses("https://svc.test/app/frame", kClipboard));
  EXPECT_TRUE(page.refuses("https://ads.test", kMicrophone));
  EXPECT_TRUE(page.refuses("https://svc.test:8443", kMicrophone)) << "another port is another origin";
  page.committed("https://other.test/");
  EXPECT_TRUE(page.refuses("https://svc.test", kMicrophone)) << "the service's frame in another site's page";
}

// Fault: a frame of another site used the page's voice for what no engine
// keeps from such frames by itself.
TEST(RequestingPage, UnnamedAPageThatHeldAForeignFrameIsRefusedWhatEnginesDoNotGuard) {
  struct Case {
    const char* name;
    const char* frame;
    bool foreign;
  };
  const Case cases[] = {
      {"a frame of the same origin", "https://svc.test/embed", false},
      {"about:blank takes its maker's origin", "about:blank", false},
      {"a blob of the page's own", "blob:https://svc.test/1234", false},
      {"another site", "https://ads.test/frame", true},
      {"a data: document", "data:text/html,x", true},
      {"nothing readable", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RequestingPage page;
    page.committed("https://svc.test/app");
    page.frameDocument(c.frame);
    EXPECT_EQ(page.refuses("", kClipboard), c.foreign);
    EXPECT_FALSE(page.refuses("", kMicrophone)) << "the engine guards devices itself";
  }
  // By address: a page brought back from the cache keeps its frames.
  RequestingPage page;
  page.committed("https://svc.test/a");
  page.frameDocument("https://ads.test/frame");
  page.committed("https://svc.test/b");
  EXPECT_FALSE(page.refuses("", kClipboard));
  page.committed("https://svc.test/a");
  EXPECT_TRUE(page.refuses("", kClipboard));
}

}  // namespace
}  // namespace vd::webview
