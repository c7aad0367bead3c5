// The one place where WebView2's raw numbers and possibly missing values
// become the contract's types: what lies outside the tables gives nothing.
#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>

#include "webview/webview2/engine_values.h"

namespace vd::webview::webview2 {
namespace {

TEST(EngineValues, StatusesOutsideTheTableGiveNoStatus) {
  EXPECT_EQ(webErrorStatusFromEngine(0), WebErrorStatus::unknown);
  EXPECT_EQ(webErrorStatusFromEngine(12), WebErrorStatus::cannotConnect);
  EXPECT_EQ(webErrorStatusFromEngine(18), WebErrorStatus::validProxyAuthenticationRequired);
  for (long long raw : {-1LL, 19LL, LLONG_MIN, LLONG_MAX}) EXPECT_EQ(webErrorStatusFromEngine(raw), std::nullopt) << raw;
}

TEST(EngineValues, PermissionRequestsWithAValueMissingOrAnUnknownKindGiveNoRequest) {
  struct Case {
    const char* name;
    EnginePermissionRequest raw;
    std::optional<PermissionKind> kind;  // no value: no request
  };
  const Case cases[] = {
      {"microphone", {"https://a.test/", 1, true}, PermissionKind::microphone},
      {"unknown is a kind of the table", {"https://a.test/", 0, false}, PermissionKind::unknown},
      {"clipboard, the last kind", {"https://a.test/", 6, true}, PermissionKind::clipboardRead},
      {"an empty address is an address", {"", 2, true}, PermissionKind::camera},
      {"address missing", {std::nullopt, 1, true}, std::nullopt},
      {"kind missing", {"https://a.test/", std::nullopt, true}, std::nullopt},
      {"user-initiated missing", {"https://a.test/", 1, std::nullopt}, std::nullopt},
      {"a kind newer than the table", {"https://a.test/", 7, true}, std::nullopt},
      {"a negative kind", {"https://a.test/", -1, true}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto request = permissionRequestFromEngine(c.raw);
    ASSERT_EQ(request.has_value(), c.kind.has_value());
    if (!request) continue;
    EXPECT_EQ(request->kind, *c.kind);
    EXPECT_EQ(request->address, *c.raw.address);
    EXPECT_EQ(request->userInitiated, *c.raw.userInitiated);
  }
}

}  // namespace
}  // namespace vd::webview::webview2
