// The rules that every web view backend shares, enforced by the controller
// base and observed through the scripted backend.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "async/platform_error.h"
#include "support/expected_texts.h"
#include "support/scripted_webview.h"
#include "webview/controller.h"
#include "webview/permission.h"

namespace vd::testing {
namespace {

using webview::PermissionDecision;
using webview::PermissionKind;

struct Contract : ::testing::Test {
  ScriptedWebView web;
  std::shared_ptr<webview::WebViewController> controller = web.createController();
  ScriptedWebViewController& scripted = web.controller(0);

  void initialise() {
    auto task = controller->initialize();
    web.complete(*web.oldestPending(CallKind::initialize));
    ASSERT_TRUE(task.done());
    task.result();
  }
};

using Operation = std::function<async::Task<void>(webview::WebViewController&)>;

std::vector<std::pair<const char*, Operation>> operationsAfterInitialise() {
  return {
      {"setBackgroundColor", [](auto& c) { return c.setBackgroundColor(0xFF000000); }},
      {"setPopupWindowPolicy", [](auto& c) { return c.setPopupWindowPolicy(webview::PopupWindowPolicy::sameWindow); }},
      {"loadUrl", [](auto& c) { return c.loadUrl("https://a.test/"); }},
      {"reload", [](auto& c) { return c.reload(); }},
      {"goBack", [](auto& c) { return c.goBack(); }},
  };
}

// Fault: a backend asked to navigate a view that does not exist yet.
TEST_F(Contract, OperationsBeforeInitialiseFailWithoutReachingTheBackend) {
  for (auto& [name, op] : operationsAfterInitialise()) {
    SCOPED_TRACE(name);
    auto task = op(*controller);
    ASSERT_TRUE(task.done());
    try {
      task.result();
      ADD_FAILURE() << "expected a platform error";
    } catch (const async::PlatformError& e) {
      EXPECT_EQ(e.code(), "NotInitialized");
    }
  }
  EXPECT_TRUE(web.calls().empty());
}

TEST_F(Contract, ReleasedControllerCompletesAtOnceAndDoesNothing) {
  initialise();
  int events = 0;
  auto loading = controller->subscribeLoadingState([&](webview::LoadingState) { ++events; });
  auto history = controller->subscribeHistoryChanged([&](webview::HistoryChanged) { ++events; });
  auto errors = controller->subscribeLoadError([&](webview::WebErrorStatus) { ++events; });
  int handlerCalls = 0;
  controller->setPermissionHandler([&](std::string, PermissionKind, bool) -> async::Task<PermissionDecision> {
    ++handlerCalls;
    co_return PermissionDecision::allow;
  });

  auto release = controller->release();
  EXPECT_TRUE(controller->isReleased());
  web.complete(*web.oldestPending(CallKind::release));
  ASSERT_TRUE(release.done());
  const auto before = web.describeCalls();

  for (auto& [name, op] : operationsAfterInitialise()) {
    SCOPED_TRACE(name);
    auto task = op(*controller);
    ASSERT_TRUE(task.done());
    EXPECT_NO_THROW(task.result());
  }
  auto again = controller->initialize();
  EXPECT_TRUE(again.done());
  auto secondRelease = controller->release();
  EXPECT_TRUE(secondRelease.done());
  auto late = controller->subscribeLoadError([&](webview::WebErrorStatus) { ++events; });

  scripted.raiseLoadingState(1);
  scripted.raiseHistoryChanged(true, false);
  scripted.raiseLoadError(6);
  auto probe = scripted.requestPermission({"https://a.test/", 1, true});

  EXPECT_EQ(events, 0);
  EXPECT_EQ(handlerCalls, 0);
  EXPECT_TRUE(probe->answered);
  EXPECT_EQ(probe->reply, std::nullopt);
  EXPECT_EQ(web.describeCalls(), before) << "a released controller reached the backend";
}

// Fault: the native view is destroyed while its creation is still under way.
TEST_F(Contract, ReleaseWaitsForEveryInitialiseInProgress) {
  auto first = controller->initialize();
  auto second = controller->initialize();
  int events = 0;
  auto loading = controller->subscribeLoadingState([&](webview::LoadingState) { ++events; });

  auto release = controller->release();
  auto navigate = controller->loadUrl("https://a.test/");
  EXPECT_TRUE(navigate.done()) << "calls made while the release waits must complete at once";
  scripted.raiseLoadingState(1);
  EXPECT_EQ(events, 0) << "no event may arrive once release has begun";

  web.failWithPlatformError(0, "E_FAIL", "no view");
  EXPECT_THROW(first.result(), async::PlatformError);
  EXPECT_FALSE(web.oldestPending(CallKind::release).has_value()) << "released before the second initialise ended";

  web.complete(1);
  ASSERT_TRUE(second.done());
  auto index = web.oldestPending(CallKind::release);
  ASSERT_TRUE(index.has_value());
  EXPECT_FALSE(release.done());
  web.complete(*index);
  EXPECT_TRUE(release.done());
  EXPECT_EQ(web.describeCalls(),
            (std::vector<std::string>{"initialize", "initialize", "subscribe(loadingState)", "release"}));
}

TEST_F(Contract, ReleaseBeforeInitialiseIsAcceptedAndLaterInitialiseDoesNothing) {
  auto release = controller->release();
  ASSERT_TRUE(web.oldestPending(CallKind::release).has_value());
  web.complete(*web.oldestPending(CallKind::release));
  EXPECT_TRUE(release.done());
  auto init = controller->initialize();
  EXPECT_TRUE(init.done());
  EXPECT_FALSE(controller->isInitialized());
  EXPECT_EQ(web.describeCalls(), (std::vector<std::string>{"release"}));
}

TEST_F(Contract, CancellingASubscriptionStopsItsEventsAndIsReported) {
  initialise();
  std::vector<webview::LoadingState> seen;
  auto sub = controller->subscribeLoadingState([&](webview::LoadingState s) { seen.push_back(s); });
  scripted.raiseLoadingState(1);
  auto cancelled = sub.cancel();
  scripted.raiseLoadingState(2);
  EXPECT_EQ(seen, std::vector<webview::LoadingState>{webview::LoadingState::loading});
  EXPECT_EQ(web.describeCalls(),
            (std::vector<std::string>{"initialize", "subscribe(loadingState)", "cancel(loadingState)"}));
}

TEST_F(Contract, LoadingStateNumbersOutsideTheTableGiveNoEvent) {
  initialise();
  std::vector<webview::LoadingState> seen;
  auto sub = controller->subscribeLoadingState([&](webview::LoadingState s) { seen.push_back(s); });
  for (long long raw : {-1LL, 0LL, 3LL, 1LL, LLONG_MIN, 2LL, LLONG_MAX, 100LL}) scripted.raiseLoadingState(raw);
  EXPECT_EQ(seen, (std::vector<webview::LoadingState>{webview::LoadingState::none, webview::LoadingState::loading,
                                                       webview::LoadingState::navigationCompleted}));
}

TEST_F(Contract, LoadErrorNumbersMapToTheNineteenStatusNamesAndNothingElse) {
  const auto& names = testing::kExpectedStatusNames;
  initialise();
  std::vector<std::string> seen;
  auto sub = controller->subscribeLoadError(
      [&](webview::WebErrorStatus s) { seen.emplace_back(webview::webErrorStatusName(s)); });
  scripted.raiseLoadError(-1);
  for (long long raw = 0; raw <= 19; ++raw) scripted.raiseLoadError(raw);
  scripted.raiseLoadError(LLONG_MAX);
  EXPECT_EQ(seen, names);
}

TEST(PermissionKinds, NamesAndNumbers) {
  const auto& names = testing::kExpectedKindNames;
  for (long long n = 0; n < 7; ++n) {
    auto kind = webview::permissionKindFromNumber(n);
    ASSERT_TRUE(kind.has_value()) << n;
    EXPECT_EQ(webview::permissionKindName(*kind), names[static_cast<std::size_t>(n)]);
  }
  for (long long n : {-1LL, 7LL, LLONG_MAX, LLONG_MIN}) EXPECT_FALSE(webview::permissionKindFromNumber(n)) << n;
  EXPECT_EQ(webview::replyFor(PermissionDecision::allow), std::optional<bool>(true));
  EXPECT_EQ(webview::replyFor(PermissionDecision::deny), std::optional<bool>(false));
  EXPECT_EQ(webview::replyFor(PermissionDecision::none), std::nullopt);
}

struct RequestCase {
  const char* name;
  webview::RawPermissionRequest request;
  PermissionDecision decision;
  std::optional<bool> reply;
  bool reachesHandler;
};

TEST_F(Contract, PermissionRequestsAreValidatedBeforeTheHandler) {
  const std::vector<RequestCase> cases = {
      {"allowed", {"https://a.test/", 1, true}, PermissionDecision::allow, true, true},
      {"denied", {"https://a.test/", 6, false}, PermissionDecision::deny, false, true},
      {"no decision", {"https://a.test/", 0, true}, PermissionDecision::none, std::nullopt, true},
      {"empty address is an address", {"", 2, true}, PermissionDecision::allow, true, true},
      {"address missing", {std::nullopt, 1, true}, PermissionDecision::allow, std::nullopt, false},
      {"kind missing", {"https://a.test/", std::nullopt, true}, PermissionDecision::allow, std::nullopt, false},
      {"user-initiated missing", {"https://a.test/", 1, std::nullopt}, PermissionDecision::allow, std::nullopt, false},
      {"kind 7", {"https://a.test/", 7, true}, PermissionDecision::allow, std::nullopt, false},
      {"kind -1", {"https://a.test/", -1, true}, PermissionDecision::allow, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::tuple<std::string, PermissionKind, bool>> calls;
    controller->setPermissionHandler(
        [&calls, decision = c.decision](std::string address, PermissionKind kind,
                                        bool userInitiated) -> async::Task<PermissionDecision> {
          calls.emplace_back(address, kind, userInitiated);
          co_return decision;
        });
    auto probe = scripted.requestPermission(c.request);
    ASSERT_TRUE(probe->answered);
    EXPECT_EQ(probe->reply, c.reply);
    ASSERT_EQ(calls.size(), c.reachesHandler ? 1u : 0u);
    if (c.reachesHandler) {
      EXPECT_EQ(std::get<0>(calls[0]), *c.request.address);
      EXPECT_EQ(static_cast<long long>(std::get<1>(calls[0])), *c.request.kind);
      EXPECT_EQ(std::get<2>(calls[0]), *c.request.userInitiated);
    }
  }
}

TEST_F(Contract, PermissionRequestWithoutHandlerOrWithAFailingHandlerGetsNoDecision) {
  auto early = scripted.requestPermission({"https://a.test/", 1, true});
  EXPECT_TRUE(early->answered);
  EXPECT_EQ(early->reply, std::nullopt);

  controller->setPermissionHandler([](std::string, PermissionKind, bool) -> async::Task<PermissionDecision> {
    throw std::runtime_error("prompt broke");
    co_return PermissionDecision::allow;
  });
  auto failing = scripted.requestPermission({"https://a.test/", 1, true});
  EXPECT_TRUE(failing->answered);
  EXPECT_EQ(failing->reply, std::nullopt);
}

TEST(WebViewPlatform, UnsetPlatformIsAnErrorNotACrash) {
  webview::setWebViewPlatform(nullptr);
  EXPECT_THROW(webview::webViewPlatform(), std::logic_error);
}

}  // namespace
}  // namespace vd::testing
