// The rules that every web view engine shares, enforced by the one controller
// above the engines and observed through the scripted engine.
#include <gtest/gtest.h>

#include <cstdint>
#include <tuple>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "async/completer.h"
#include "async/platform_error.h"
#include "support/expected_texts.h"
#include "support/scripted_webview.h"
#include "webview/controller.h"
#include "webview/permission.h"

namespace vd::testing {
namespace {

using webview::PermissionDecision;
using webview::PermissionKind;

// The members are built in the order they are declared: the controller needs `web`, and `scripted`
// needs the engine that createController() brought into being. Reordering them would break the
// set-up. Backend calls stay pending until a test completes them, which lets a test stop between
// the start of an operation and its end.
struct Contract : ::testing::Test {
  ScriptedWebView web;
  std::shared_ptr<webview::WebViewController> controller = web.createController();
  ScriptedWebEngine& scripted = web.controller(0);

  void initialise() {
    auto task = controller->initialize();
    web.complete(*web.oldestPending(CallKind::initialize));
    // An ASSERT in a helper ends only the helper, not the test that called it. The result() below
    // it rethrows a failure of the start-up, and that does end the test.
    ASSERT_TRUE(task.done());
    task.result();
  }
};

using Operation = std::function<async::Task<void>(webview::WebViewController&)>;

// Shared by two tests that expect opposite answers: an error before initialise, and quiet
// completion after release. Every argument is one the controller would accept, so the state of the
// controller alone decides the outcome.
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
    // Nobody completes a backend call in this loop, so a finished task means the controller
    // answered by itself. The failure is held in the task and comes out at result(), not at the
    // call.
    ASSERT_TRUE(task.done());
    try {
      task.result();
      ADD_FAILURE() << "expected a platform error";
    } catch (const async::PlatformError& e) {
      EXPECT_EQ(e.code(), "NotInitialized");
    }
  }
  // No call may be on record at all: a refused operation must not leave even a pending entry with
  // the backend.
  EXPECT_TRUE(web.calls().empty());
}

// Fault: an address that is no page of a server handed to the engine, where
// it would run in the page shown or show a local file.
TEST_F(Contract, NavigateRefusesEveryAddressButHttps) {
  // Needed first: without it every address would fail with "NotInitialized", and the rule about
  // addresses would not be tested.
  initialise();
  // The list holds plain http and the empty string as well as the local and script schemes.
  // Refusing a few known schemes would not pass, since "x-unknown:1" has to fail too.
  for (const char* address : {"javascript:document.title='x'", "data:text/html,x", "file:///etc/passwd",
                              "about:blank", "http://a.test/", "x-unknown:1", ""}) {
    SCOPED_TRACE(address);
    auto task = controller->loadUrl(address);
    ASSERT_TRUE(task.done());
    try {
      task.result();
      ADD_FAILURE() << "expected a platform error";
    } catch (const async::PlatformError& e) {
      EXPECT_EQ(e.code(), "NavigationFailed");
    }
  }
  EXPECT_EQ(web.describeCalls(), std::vector<std::string>{"initialize"});
}

TEST_F(Contract, ReleasedControllerCompletesAtOnceAndDoesNothing) {
  initialise();
  int events = 0;
  auto loading = controller->subscribeLoadingState([&](webview::LoadingState) { ++events; });
  auto history = controller->subscribeHistoryChanged([&](webview::HistoryChanged) { ++events; });
  auto errors = controller->subscribeLoadError([&](webview::WebErrorStatus) { ++events; });
  int handlerCalls = 0;
  // The handler would allow everything, so the reply `none` further down can only mean that it was
  // not asked.
  controller->setPermissionHandler([&](std::string, PermissionKind, bool) -> async::Task<PermissionDecision> {
    ++handlerCalls;
    co_return PermissionDecision::allow;
  });

  auto release = controller->release();
  // The released state holds from the moment release() is called, while the backend's own release
  // is still pending.
  EXPECT_TRUE(controller->isReleased());
  web.complete(*web.oldestPending(CallKind::release));
  ASSERT_TRUE(release.done());
  // Taken once the release has ended. Whatever is called or raised after this point has to leave
  // the record as it is, including the second release and the late subscription.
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

  scripted.raiseLoadingState(webview::LoadingState::loading);
  scripted.raiseHistoryChanged(true, false);
  scripted.raiseLoadError(webview::WebErrorStatus::serverUnreachable);
  // A request from the page still gets an answer after release, so the engine is not left waiting
  // for one. The answer is `none`, neither an allowance nor a denial.
  auto probe = scripted.requestPermission({"https://a.test/", webview::PermissionKind::microphone, true});

  EXPECT_EQ(events, 0);
  EXPECT_EQ(handlerCalls, 0);
  EXPECT_TRUE(probe->answered);
  EXPECT_EQ(probe->reply, webview::PermissionDecision::none);
  EXPECT_EQ(web.describeCalls(), before) << "a released controller reached the backend";
}

// Fault: the native view is destroyed while its creation is still under way.
TEST_F(Contract, ReleaseWaitsForEveryInitialiseInProgress) {
  // The two calls take the indices 0 and 1 in the record, and the steps below end them one by one
  // by those numbers. The subscription becomes 2 and the release 3.
  auto first = controller->initialize();
  auto second = controller->initialize();
  int events = 0;
  auto loading = controller->subscribeLoadingState([&](webview::LoadingState) { ++events; });

  auto release = controller->release();
  // The release has begun but not reached the backend, because both initialise calls are still
  // open. The controller already acts as released: this completes at once and "loadUrl" does not
  // appear in the final record.
  auto navigate = controller->loadUrl("https://a.test/");
  EXPECT_TRUE(navigate.done()) << "calls made while the release waits must complete at once";
  scripted.raiseLoadingState(webview::LoadingState::loading);
  EXPECT_EQ(events, 0) << "no event may arrive once release has begun";

  web.failWithPlatformError(0, "E_FAIL", "no view");
  // The failure goes to the caller whose initialise failed. It counts as an end for the waiting
  // release, but one end is not enough while the second call is open.
  EXPECT_THROW(first.result(), async::PlatformError);
  EXPECT_FALSE(web.oldestPending(CallKind::release).has_value()) << "released before the second initialise ended";

  web.complete(1);
  ASSERT_TRUE(second.done());
  // Only now, with no initialise left in progress, is the backend asked to release. The caller's
  // task stays open until the backend has finished as well.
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
  // Completes without an error and without reaching the backend, yet the controller does not count
  // as initialised. A finished task alone does not tell a caller that there is a view.
  auto init = controller->initialize();
  EXPECT_TRUE(init.done());
  EXPECT_FALSE(controller->isInitialized());
  EXPECT_EQ(web.describeCalls(), (std::vector<std::string>{"release"}));
}

TEST_F(Contract, CancellingASubscriptionStopsItsEventsAndIsReported) {
  initialise();
  std::vector<webview::LoadingState> seen;
  auto sub = controller->subscribeLoadingState([&](webview::LoadingState s) { seen.push_back(s); });
  scripted.raiseLoadingState(webview::LoadingState::loading);
  // Cancelling works from the call itself: the event raised on the next line is already dropped.
  // The engine is told of it too, which is the "cancel(loadingState)" entry in the record.
  auto cancelled = sub.cancel();
  scripted.raiseLoadingState(webview::LoadingState::navigationCompleted);
  EXPECT_EQ(seen, std::vector<webview::LoadingState>{webview::LoadingState::loading});
  EXPECT_EQ(web.describeCalls(),
            (std::vector<std::string>{"initialize", "subscribe(loadingState)", "cancel(loadingState)"}));
}

TEST_F(Contract, PermissionRequestsReachTheHandlerAndItsDecisionIsTheAnswer) {
  using enum PermissionDecision;
  struct Case {
    PermissionKind kind;
    bool userInitiated;
    PermissionDecision decision;
  };
  for (const auto& c : {Case{PermissionKind::microphone, true, allow}, Case{PermissionKind::clipboardRead, false, deny},
                        Case{PermissionKind::unknown, true, none}}) {
    SCOPED_TRACE(webview::permissionKindName(c.kind));
    std::vector<std::tuple<std::string, PermissionKind, bool>> calls;
    // Setting a handler replaces the one before. This must happen in each round before the
    // request, since the old handler refers to a `calls` vector that is gone. A coroutine lambda
    // keeps its captures in the lambda object and its parameters in the coroutine frame, so the
    // handler has to live as long as the task it started.
    controller->setPermissionHandler(
        [&calls, decision = c.decision](std::string address, PermissionKind kind,
                                        bool userInitiated) -> async::Task<PermissionDecision> {
          calls.emplace_back(address, kind, userInitiated);
          co_return decision;
        });
    auto probe = scripted.requestPermission({"https://a.test/", c.kind, c.userInitiated});
    ASSERT_TRUE(probe->answered);
    EXPECT_EQ(probe->reply, c.decision);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], std::make_tuple(std::string("https://a.test/"), c.kind, c.userInitiated));
  }
}

// The controller is not initialised here, and a request is answered all the same.
TEST_F(Contract, PermissionRequestWithoutHandlerOrWithAFailingHandlerGetsNoDecision) {
  auto early = scripted.requestPermission({"https://a.test/", webview::PermissionKind::microphone, true});
  EXPECT_TRUE(early->answered);
  EXPECT_EQ(early->reply, webview::PermissionDecision::none);

  controller->setPermissionHandler([](std::string, PermissionKind, bool) -> async::Task<PermissionDecision> {
    // The co_return after this is not reached, but it is what makes the lambda a coroutine.
    // Without it the exception would leave the call directly instead of being stored in the task,
    // and a different path would be tested.
    throw std::runtime_error("prompt broke");
    co_return PermissionDecision::allow;
  });
  auto failing = scripted.requestPermission({"https://a.test/", webview::PermissionKind::microphone, true});
  EXPECT_TRUE(failing->answered);
  EXPECT_EQ(failing->reply, webview::PermissionDecision::none);
}

// The page keeps a key unless the window took it; a released view offers
// nothing, so a shortcut cannot act on a window that is closing.
TEST_F(Contract, PageKeysReachTheWindowOnlyWhileItListens) {
  const webview::PageKey ctrlF{0x46, {.ctrl = true}};
  EXPECT_FALSE(scripted.pressKeyInPage(ctrlF));

  std::vector<std::uint32_t> seen;
  // The return value tells whether the window took the key. Both keys reach the handler and are
  // recorded; only the one with Ctrl is taken, so pressKeyInPage gives true for the first and
  // false for the second.
  controller->setPageKeyHandler([&](const webview::PageKey& key) {
    seen.push_back(key.nativeKey);
    return key.modifiers.ctrl;
  });
  EXPECT_TRUE(scripted.pressKeyInPage(ctrlF));
  EXPECT_FALSE(scripted.pressKeyInPage({0x41, {}}));
  EXPECT_EQ(seen, (std::vector<std::uint32_t>{0x46, 0x41}));

  // The keys above worked without this; it only prepares an ordinary release. Afterwards the
  // handler is still set but must not be called, so `seen` stays at two entries.
  initialise();
  auto release = controller->release();
  web.complete(*web.oldestPending(CallKind::release));
  ASSERT_TRUE(release.done());
  EXPECT_FALSE(scripted.pressKeyInPage(ctrlF));
  EXPECT_EQ(seen.size(), 2u);
}

// Fault: an engine that its own callbacks keep alive reporting into the
// controller that owned it after the workspace dropped it.
TEST(ContractOwnership, AnEngineThatOutlivesItsControllerReportsIntoNothing) {
  ScriptedWebView web;
  web.setAutoComplete(true);
  // A weak pointer, so the test can see whether the controller is gone without keeping it alive.
  // The block below ends the only strong reference the test holds.
  std::weak_ptr<webview::WebViewController> gone;
  {
    auto controller = web.createController();
    auto init = controller->initialize();
    ASSERT_TRUE(init.done());
    controller->setPermissionHandler([](std::string, PermissionKind, bool) -> async::Task<PermissionDecision> {
      co_return PermissionDecision::allow;
    });
    gone = controller;
  }
  // An ASSERT, because the rest means nothing while the controller still lives. The permission
  // handler set above would allow the request, so the reply `none` shows that it was no longer
  // reached.
  ASSERT_TRUE(gone.expired()) << "the engine must not keep its controller alive";
  auto& engine = web.controller(0);
  engine.raiseLoadingState(webview::LoadingState::loading);
  EXPECT_FALSE(engine.pressKeyInPage({0x46, {.ctrl = true}}));
  auto probe = engine.requestPermission({"https://a.test/", PermissionKind::camera, true});
  EXPECT_TRUE(probe->answered);
  EXPECT_EQ(probe->reply, PermissionDecision::none);
}

// The engine that comes late still hears of the subscriptions made before
// it, in their order, and of no cancelled one.
TEST(ContractOwnership, ALateEngineHearsOfTheSubscriptionsMadeBeforeIt) {
  ScriptedWebView web;
  web.setAutoComplete(true);
  // Empty until the factory below runs and stores its completer here. Completing it is how the
  // test decides when the engine arrives.
  std::optional<async::Completer<void>> arrive;
  // The factory suspends at co_await and makes the engine only after `arrive` is completed. Until
  // then the controller has no engine, and subscriptions, a cancellation and both initialise calls
  // pile up on it.
  auto controller = webview::WebViewController::create([&]() -> async::Task<std::shared_ptr<webview::Engine>> {
    auto [future, completer] = async::makeCompleter<void>();
    arrive = std::move(completer);
    co_await future;
    co_return web.createEngine();
  });
  auto history = controller->subscribeHistoryChanged([](webview::HistoryChanged) {});
  auto errors = controller->subscribeLoadError([](webview::WebErrorStatus) {});
  auto loading = controller->subscribeLoadingState([](webview::LoadingState) {});
  // Subscribed and cancelled before there is an engine, so the record below must show neither a
  // subscribe nor a cancel for loadError.
  auto cancelled = errors.cancel();
  auto init = controller->initialize();
  auto overlapping = controller->initialize();
  EXPECT_EQ(controller->nativeView(), nullptr);
  ASSERT_TRUE(arrive.has_value());
  // Resumes the factory, and both waiting initialise calls end within this call. The record must
  // have the two remaining subscriptions first, in the order they were made, and then one
  // "initialize" for each caller on the single engine.
  arrive->complete();
  ASSERT_TRUE(init.done() && overlapping.done());
  init.result();
  overlapping.result();
  EXPECT_EQ(web.controllerCount(), 1u) << "overlapping start-ups share one engine";
  EXPECT_EQ(web.describeCalls(), (std::vector<std::string>{"subscribe(historyChanged)", "subscribe(loadingState)",
                                                           "initialize", "initialize"}));
}

TEST(WebViewPlatform, UnsetPlatformIsAnErrorNotACrash) {
  // The platform is global to the process and stays unset after this test, so a test that needs
  // one has to set its own.
  webview::setWebViewPlatform(nullptr);
  EXPECT_THROW(webview::webViewPlatform(), std::logic_error);
}

}  // namespace
}  // namespace vd::testing
