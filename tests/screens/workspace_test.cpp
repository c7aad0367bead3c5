// The workspace through the headless tester: start-up, events, recovery,
// removal, the layout and the connection panel, on a scripted web view.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/brand_theme.h"
#include "app/dedurud_azu.h"
#include "async/platform_error.h"
#include "color/color_scheme.h"
#include "workspace_fixture.h"

namespace vd::testing {
namespace {

using ui::NodeKind;

const std::string kLoadErrorPrefix = "The workspace could not be loaded: ";
const std::vector<std::string> kStartUpCalls = {
    "runtimeVersion",
    "initialize",
    "setBackgroundColor(0xFFF7FAFC)",
    "setPopupWindowPolicy(2)",
    "subscribe(loadingState)",
    "subscribe(historyChanged)",
    "subscribe(loadError)",
    std::string("loadUrl(") + kTestStartUrl + ")",
};

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<std::string> tail(const std::vector<std::string>& all, std::size_t from) {
  return {all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end()};
}

const Shown kStarting{.isReady = false, .isLoading = true, .canGoBack = false, .errorMessage = std::nullopt};

TEST(Workspace, StartUpCallsTheViewInOrderAndShowsThePageUnderTheSpinnerUntilTheStartAddressIsAccepted) {
  Workspace w;
  w.mount();
  // The version query goes out before the first drawing, which shows the initial state.
  EXPECT_EQ(w.calls(), std::vector<std::string>{"runtimeVersion"});
  EXPECT_EQ(w.now(), kStarting);
  EXPECT_TRUE(w.tester.has(NodeKind::CircularProgress));

  for (auto kind : {CallKind::runtimeVersion, CallKind::initialize, CallKind::setBackgroundColor,
                    CallKind::setPopupWindowPolicy}) {
    w.complete(kind);
    EXPECT_EQ(w.now(), kStarting) << "ready before the navigation was accepted";
  }
  EXPECT_EQ(w.calls(), kStartUpCalls);
  // The view is in the window while its first load starts, beneath the
  // spinner, and its prompts are wired from then on.
  const ui::Node& stack = w.tester.tree().children.at(0).children.at(0);
  ASSERT_GE(stack.children.size(), 2u);
  EXPECT_EQ(stack.children[0].children.at(0).kind, NodeKind::WebViewSurface);
  EXPECT_EQ(stack.children[1].children.at(0).kind, NodeKind::CircularProgress);
  EXPECT_TRUE(w.web.view().hasPermissionHandler());
  w.complete(CallKind::loadUrl);
  EXPECT_EQ(w.now(), (Shown{.isReady = true, .isLoading = true, .canGoBack = false, .errorMessage = std::nullopt}));
  EXPECT_FALSE(w.tester.has(NodeKind::CircularProgress));
  EXPECT_EQ(w.tester.surfaceCreations(), 1u);
  EXPECT_TRUE(w.web.pendingCalls().empty());
}

TEST(Workspace, MissingRuntimeShowsThePlatformsMessageAndTryAgainQueriesAgain) {
  for (const std::string& message : {std::string(kRuntimeMissing), std::string("WebKitGTK 6.0 is not installed.")}) {
    SCOPED_TRACE(message);
    Workspace w;
    w.web.setRuntimeMissingMessage(message);
    w.web.setRuntimeVersion(std::nullopt);
    w.mount();
    w.complete(CallKind::runtimeVersion);
    EXPECT_EQ(w.now(), (Shown{.isReady = false, .isLoading = false, .canGoBack = false, .errorMessage = message}));
    EXPECT_EQ(w.calls(), std::vector<std::string>{"runtimeVersion"});
    EXPECT_FALSE(w.web.view().isInitialized());

    w.tester.press("Try again");
    EXPECT_EQ(w.now(), kStarting);
    EXPECT_EQ(w.calls(), (std::vector<std::string>{"runtimeVersion", "runtimeVersion"}));
    // Any version text counts as installed, an empty one too.
    w.web.setRuntimeVersion("");
    w.complete(CallKind::runtimeVersion);
    EXPECT_EQ(w.calls().back(), "initialize");
  }
}

struct StartUpFailure {
  const char* name;
  CallKind failingCall;
  std::exception_ptr error;
  std::string shown;
};

// Faults: the code shown in place of an empty message, a retry that skips
// steps, subscriptions dropped or doubled on the second pass.
TEST(Workspace, FailedStartUpStepShowsItsErrorAndTryAgainRunsTheWholeSequenceAgain) {
  const std::vector<StartUpFailure> cases = {
      {"version query, message", CallKind::runtimeVersion,
       std::make_exception_ptr(async::PlatformError("E_QUERY", "The runtime could not be asked.")),
       "The runtime could not be asked."},
      {"initialise, no message", CallKind::initialize, std::make_exception_ptr(async::PlatformError("E_NOVIEW")),
       "E_NOVIEW"},
      {"initialise, empty message", CallKind::initialize, std::make_exception_ptr(async::PlatformError("E_NOVIEW", "")),
       ""},
      {"background, other failure", CallKind::setBackgroundColor,
       std::make_exception_ptr(std::runtime_error("colour refused")), "colour refused"},
      {"pop-up policy, message", CallKind::setPopupWindowPolicy,
       std::make_exception_ptr(async::PlatformError("E_POPUP", "Policy refused.")), "Policy refused."},
      {"navigation, message", CallKind::loadUrl,
       std::make_exception_ptr(async::PlatformError("E_NAV", "Navigation refused.")), "Navigation refused."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace w;
    w.mount();
    if (c.failingCall != CallKind::runtimeVersion) {
      // Complete everything before the failing call.
      while (w.web.calls()[*w.web.oldestPending()].kind != c.failingCall) {
        w.web.complete(*w.web.oldestPending());
      }
    }
    w.fail(c.failingCall, c.error);
    EXPECT_EQ(w.now(), (Shown{.isReady = false, .isLoading = false, .canGoBack = false, .errorMessage = c.shown}));
    const auto firstPass = w.calls();

    w.tester.press("Try again");
    EXPECT_EQ(w.now(), kStarting);
    w.startUpThrough(CallKind::loadUrl);
    EXPECT_EQ(w.now(), (Shown{.isReady = true, .isLoading = true, .canGoBack = false, .errorMessage = std::nullopt}));
    EXPECT_EQ(tail(w.calls(), firstPass.size()), kStartUpCalls);
    EXPECT_EQ(w.web.controllerCount(), 1u) << "the controller is never replaced";

    const auto beforeTeardown = w.calls().size();
    w.tester.unmount();
    std::vector<std::string> teardown = {"cancel(loadingState)", "cancel(historyChanged)", "cancel(loadError)"};
    if (c.failingCall == CallKind::loadUrl) teardown = concat(teardown, teardown);  // both passes subscribed
    teardown.push_back("release");
    EXPECT_EQ(tail(w.calls(), beforeTeardown), teardown);
  }
}

TEST(Workspace, LoadingStateEventsMoveTheProgressBar) {
  using enum webview::LoadingState;
  Workspace w;
  w.startUp();
  const std::vector<std::pair<webview::LoadingState, bool>> steps = {
      {none, false}, {loading, true}, {navigationCompleted, false}, {loading, true}, {none, false},
  };
  for (auto [state, loading] : steps) {
    w.controller().raiseLoadingState(state);
    w.tester.pump();
    EXPECT_EQ(w.now().isLoading, loading) << "after loading state " << static_cast<int>(state);
  }
  EXPECT_TRUE(w.now().isReady);
}

TEST(Workspace, LoadErrorCoversThePageWithItsStatusNameAndKeepsReadinessAndHistory) {
  using webview::WebErrorStatus;
  const std::vector<std::pair<WebErrorStatus, std::string>> cases = {
      {WebErrorStatus::unknown, "WebErrorStatusUnknown"},
      {WebErrorStatus::serverUnreachable, "WebErrorStatusServerUnreachable"},
      {WebErrorStatus::validProxyAuthenticationRequired, "WebErrorStatusValidProxyAuthenticationRequired"},
  };
  for (const auto& [status, name] : cases) {
    SCOPED_TRACE(name);
    Workspace w;
    w.startUp();
    w.controller().raiseHistoryChanged(true);
    w.controller().raiseLoadError(status);
    w.tester.pump();
    EXPECT_EQ(w.now(), (Shown{.isReady = true, .isLoading = false, .canGoBack = true,
                              .errorMessage = kLoadErrorPrefix + name}));

    // Only the recovery actions clear the panel; a page that loads does not.
    w.controller().raiseLoadingState(webview::LoadingState::loading);
    w.controller().raiseLoadingState(webview::LoadingState::navigationCompleted);
    w.controller().raiseHistoryChanged(false);
    w.tester.pump();
    EXPECT_EQ(w.now().errorMessage, kLoadErrorPrefix + name);
    w.controller().raiseLoadError(webview::WebErrorStatus::hostNameNotResolved);
    w.tester.pump();
    EXPECT_EQ(w.now().errorMessage, kLoadErrorPrefix + "WebErrorStatusHostNameNotResolved");
  }
}

struct Recovery {
  const char* button;
  std::string call;
};

// Fault: "Try again" reopening the start address instead of reloading the page shown.
TEST(Workspace, RecoveryWhenReadyReloadsOrOpensTheStartAddressOnceAndHidesItsOwnFailure) {
  for (const auto& c : {Recovery{"Try again", "reload"}, Recovery{"Open home", std::string("loadUrl(") + kTestStartUrl + ")"}}) {
    SCOPED_TRACE(c.button);
    Workspace w;
    w.startUp();
    w.controller().raiseLoadingState(webview::LoadingState::navigationCompleted);
    w.controller().raiseLoadError(webview::WebErrorStatus::connectionAborted);
    w.tester.pump();
    const auto before = w.calls().size();
    w.tester.press(c.button);
    EXPECT_EQ(w.now(), (Shown{.isReady = true, .isLoading = true, .canGoBack = false, .errorMessage = std::nullopt}));
    EXPECT_EQ(tail(w.calls(), before), std::vector<std::string>{c.call});

    w.web.failWithPlatformError(*w.web.oldestPending(), "E_ACTION", "The action failed.");
    w.tester.pump();
    EXPECT_EQ(w.now(), (Shown{.isReady = true, .isLoading = true, .canGoBack = false, .errorMessage = std::nullopt}));
  }
}

// Deliberate: a never-initialised controller cannot navigate, so "Open home"
// before the view is ready starts the view up as "Try again" does.
TEST(Workspace, OpenHomeBeforeReadyRunsTheStartUpSequence) {
  Workspace w;
  w.web.setRuntimeVersion(std::nullopt);
  w.mount();
  w.complete(CallKind::runtimeVersion);
  w.web.setRuntimeVersion("2.50");
  w.tester.press("Open home");
  EXPECT_EQ(w.now(), kStarting);
  w.startUpThrough(CallKind::loadUrl);
  EXPECT_EQ(w.calls(), concat({"runtimeVersion"}, kStartUpCalls));
  EXPECT_TRUE(w.now().isReady);
}

// Fault: the acceptance cleared a card and turned the bar on again, so a
// start page that failed before its address was accepted (a redirect the
// engine refused at once) left an empty page under a bar that never ended.
TEST(Workspace, EventsDuringTheFinalNavigationStandWhenItIsAccepted) {
  Workspace w;
  w.mount();
  w.startUpThrough(CallKind::setPopupWindowPolicy);
  w.controller().raiseLoadingState(webview::LoadingState::none);
  w.tester.pump();
  EXPECT_EQ(w.now(), (Shown{.isReady = false, .isLoading = false, .canGoBack = false, .errorMessage = std::nullopt}));
  EXPECT_TRUE(w.tester.has(NodeKind::CircularProgress));
  w.controller().raiseHistoryChanged(true);
  w.controller().raiseLoadError(webview::WebErrorStatus::serverUnreachable);
  w.tester.pump();
  EXPECT_EQ(w.now(), (Shown{.isReady = false, .isLoading = false, .canGoBack = true,
                            .errorMessage = kLoadErrorPrefix + "WebErrorStatusServerUnreachable"}));
  w.complete(CallKind::loadUrl);
  EXPECT_EQ(w.now(), (Shown{.isReady = true, .isLoading = false, .canGoBack = true,
                            .errorMessage = kLoadErrorPrefix + "WebErrorStatusServerUnreachable"}));
  w.tester.press("Try again");
  EXPECT_EQ(w.now(), (Shown{.isReady = true, .isLoading = true, .canGoBack = true, .errorMessage = std::nullopt}));
}

// Two sequences on one controller: a load error while the first waits on
// its navigation lets "Try again" start a second one.
TEST(Workspace, OverlappingStartUpsBothRunToTheirEndOnTheSameController) {
  Workspace w;
  w.mount();
  w.startUpThrough(CallKind::setPopupWindowPolicy);
  w.controller().raiseLoadError(webview::WebErrorStatus::cannotConnect);
  w.tester.pump();
  w.tester.press("Try again");
  w.complete(CallKind::loadUrl);  // the first sequence ends: ready
  EXPECT_EQ(w.now(), (Shown{.isReady = true, .isLoading = true, .canGoBack = false, .errorMessage = std::nullopt}));
  w.startUpThrough(CallKind::loadUrl);  // the second one runs on
  EXPECT_EQ(w.calls(), concat(kStartUpCalls, kStartUpCalls));
  EXPECT_TRUE(w.now().isReady);
  const auto before = w.calls().size();
  w.tester.unmount();
  EXPECT_EQ(tail(w.calls(), before).size(), 7u) << "six cancellations and one release";
}

TEST(Workspace, BackButtonFollowsHistoryAndSendsOneGoBackPerPress) {
  Workspace w;
  w.startUp();
  EXPECT_EQ(w.tester.findTooltip("Back"), nullptr);
  w.controller().raiseHistoryChanged(true, false);
  w.tester.pump();
  const ui::Node* back = w.tester.findTooltip("Back");
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->icon, "arrow_back");
  EXPECT_EQ(back->color, w.theme->primary());
  EXPECT_EQ(back->background, 0xFFFFFFFFu);

  const auto before = w.calls().size();
  w.tester.press("Back");
  w.tester.press("Back");
  EXPECT_EQ(tail(w.calls(), before), (std::vector<std::string>{"goBack", "goBack"}));
  w.web.failWithPlatformError(*w.web.oldestPending(CallKind::goBack), "E_BACK", std::nullopt);
  w.tester.pump();
  EXPECT_TRUE(w.now().canGoBack) << "the button stays until history says otherwise";
  EXPECT_FALSE(w.now().errorMessage) << "a failed go-back is not shown";

  w.controller().raiseHistoryChanged(false, true);
  w.tester.pump();
  EXPECT_FALSE(w.now().canGoBack);
}

struct RemovalCase {
  CallKind waitingOn;
  std::vector<std::string> callsInTheEnd;
};

// Removal at every wait of the start-up sequence: nothing is drawn again, the
// controller is released once (after an initialise in progress), and the
// remaining steps reach nothing.
TEST(Workspace, RemovalAtAnyWaitChangesNothingAndReleasesOnce) {
  const std::string navigate = std::string("loadUrl(") + kTestStartUrl + ")";
  const std::vector<RemovalCase> cases = {
      {CallKind::runtimeVersion, {"runtimeVersion", "release"}},
      {CallKind::initialize, {"runtimeVersion", "initialize", "release"}},
      {CallKind::setBackgroundColor, {"runtimeVersion", "initialize", "setBackgroundColor(0xFFF7FAFC)", "release"}},
      {CallKind::setPopupWindowPolicy,
       {"runtimeVersion", "initialize", "setBackgroundColor(0xFFF7FAFC)", "setPopupWindowPolicy(2)", "release"}},
      {CallKind::loadUrl, concat(kStartUpCalls, {"cancel(loadingState)", "cancel(historyChanged)",
                                                 "cancel(loadError)", "release"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.callsInTheEnd[c.callsInTheEnd.size() - 2]);
    Workspace w;
    w.mount();
    while (w.web.calls()[*w.web.oldestPending()].kind != c.waitingOn) w.complete(w.web.calls()[*w.web.oldestPending()].kind);
    std::weak_ptr<webview::WebViewController> view = w.web.view().shared_from_this();
    w.tester.unmount();
    const auto renders = w.tester.renderCount();
    while (auto index = w.web.oldestPending()) w.web.complete(*index);
    w.controller().raiseLoadError(webview::WebErrorStatus::serverUnreachable);
    w.controller().raiseLoadingState(webview::LoadingState::loading);
    w.controller().raiseHistoryChanged(true);
    auto probe = w.controller().requestPermission({"https://a.test/", webview::PermissionKind::microphone, true});
    w.tester.pump();

    EXPECT_EQ(w.tester.renderCount(), renders) << "the removed screen was drawn again";
    EXPECT_EQ(w.calls(), c.callsInTheEnd);
    if (auto left = view.lock()) {
      EXPECT_TRUE(left->isReleased());
    }
    EXPECT_TRUE(probe->answered);
    EXPECT_EQ(probe->reply, webview::PermissionDecision::none);
    EXPECT_EQ(w.tester.dialogCount(), 0u);
  }
}

TEST(Workspace, RemovalWhileARecoveryActionWaitsChangesNothing) {
  for (const char* button : {"Try again", "Open home"}) {
    SCOPED_TRACE(button);
    Workspace w;
    w.startUp();
    w.controller().raiseLoadError(webview::WebErrorStatus::timeout);
    w.tester.pump();
    w.tester.press(button);
    w.tester.unmount();
    const auto renders = w.tester.renderCount();
    while (auto index = w.web.oldestPending()) w.web.complete(*index);
    w.tester.pump();
    EXPECT_EQ(w.tester.renderCount(), renders);
    EXPECT_EQ(w.calls().back(), "release");
  }
}

// Fault: handlers holding the state strongly (controller -> handler -> state
// -> controller), which keeps the state and the native view alive forever.
TEST(Workspace, StateAndControllerAreFreedOnceTheScreenIsGone) {
  ScriptedWebView web;
  webview::setWebViewPlatform(&web);
  std::weak_ptr<webview::WebViewController> controller;
  {
    Tester t;
    t.mount(std::make_shared<const screens::WindowsWorkspaceScreen>(kTestStartUrl));
    web.setAutoComplete(true);
    web.complete(*web.oldestPending());
    t.pump();
    ASSERT_TRUE(t.has(NodeKind::WebViewSurface));
    controller = web.view().shared_from_this();
    auto probe = web.controller().requestPermission({"https://workspace.test/page", webview::PermissionKind::microphone, true});
    t.pump();
    ASSERT_EQ(t.dialogCount(), 1u);
    t.unmount();
    t.pump();
  }
  EXPECT_TRUE(controller.expired()) << "nothing but the screen should hold the controller";
  webview::setWebViewPlatform(nullptr);
}

const ui::Node& body(const Tester& t) {
  const ui::Node& frame = t.tree().children.at(0);
  EXPECT_EQ(frame.kind, NodeKind::AppFrame);
  EXPECT_EQ(frame.background, 0xFFF7FAFCu);
  return frame.children.at(0);
}

std::vector<NodeKind> layerKinds(const ui::Node& stack) {
  std::vector<NodeKind> kinds;
  for (const auto& layer : stack.children) {
    kinds.push_back(layer.kind);
    kinds.push_back(layer.children.empty() ? layer.kind : layer.children[0].kind);
  }
  return kinds;
}

double lightness(ui::Argb c) { return ((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF); }

TEST(Workspace, LayersStackFromTheViewUpAndTheBackButtonFloatsAboveThePanel) {
  Workspace w;
  w.mount();
  EXPECT_EQ(layerKinds(body(w.tester)), (std::vector<NodeKind>{NodeKind::Center, NodeKind::CircularProgress,
                                                               NodeKind::TopEdge, NodeKind::LinearProgress}));
  w.startUpThrough(CallKind::loadUrl);
  w.controller().raiseHistoryChanged(true);
  w.controller().raiseLoadError(webview::WebErrorStatus::serverUnreachable);
  w.controller().raiseLoadingState(webview::LoadingState::loading);
  w.tester.pump();

  const ui::Node& layers = body(w.tester);
  ASSERT_EQ(layers.kind, NodeKind::Stack);
  EXPECT_EQ(layerKinds(layers), (std::vector<NodeKind>{NodeKind::Fill, NodeKind::WebViewSurface, NodeKind::TopEdge,
                                                       NodeKind::LinearProgress, NodeKind::Fill,
                                                       NodeKind::ColoredBox}));
  const ui::Node& surface = layers.children[0].children[0];
  ASSERT_TRUE(surface.surface);
  EXPECT_TRUE(surface.nearestNeighbour);
  EXPECT_TRUE(w.web.view().hasPermissionHandler()) << "the surface wires the prompt once shown";
  const ui::Node& bar = layers.children[1].children[0];
  EXPECT_EQ(bar.size, 3);
  EXPECT_EQ(bar.color, w.theme->primary());
  EXPECT_GT(lightness(bar.background), lightness(bar.color)) << "the track must be paler than the bar";
  const ui::Node& backdrop = layers.children[2].children[0];
  EXPECT_EQ(backdrop.background, 0xFFF7FAFCu);
  ASSERT_TRUE(w.tester.tree().children[0].floating);
  EXPECT_EQ(w.tester.tree().children[0].floating->text, "Back");
  EXPECT_EQ(w.tester.tree().children[0].floating->shortcut, ui::Shortcut::historyBack);

  // The panel shields the page but not the Back button above it.
  w.tester.press("Back");
  EXPECT_EQ(w.calls().back(), "goBack");
  EXPECT_TRUE(w.now().errorMessage.has_value());
}

// The page's surface is how a host that cannot walk into the page moves the
// keyboard there and hears it leave: each way reaches the other end with
// its direction, and nothing reaches a host after the surface is gone.
TEST(Workspace, ThePagesSurfaceCarriesTheKeyboardBothWays) {
  Workspace w;
  w.startUp();
  const ui::Node* surface = w.tester.find(NodeKind::WebViewSurface);
  ASSERT_TRUE(surface && surface->surface);
  for (auto [entry, expected] : {std::pair{ui::PageEntry::first, "focusPage(first)"},
                                 std::pair{ui::PageEntry::last, "focusPage(last)"},
                                 std::pair{ui::PageEntry::resume, "focusPage(resume)"}}) {
    surface->surface->focus(entry);
    EXPECT_EQ(w.calls().back(), expected);
    w.complete(CallKind::focusPage);
  }
  std::vector<ui::TabDirection> left;
  surface->surface->setFocusLeftHandler([&](ui::TabDirection direction) { left.push_back(direction); });
  w.controller().raisePageFocusLeft(webview::FocusDirection::forward);
  w.controller().raisePageFocusLeft(webview::FocusDirection::backward);
  EXPECT_EQ(left, (std::vector<ui::TabDirection>{ui::TabDirection::forward, ui::TabDirection::backward}));

  w.tester.unmount();
  w.tester.pump();
  w.controller().raisePageFocusLeft(webview::FocusDirection::forward);
  EXPECT_EQ(left.size(), 2u);
}

TEST(Workspace, SurfaceIsCreatedOnceWhileBarAndPanelComeAndGo) {
  Workspace w;
  w.startUp();
  for (int i = 0; i < 3; ++i) {
    w.controller().raiseLoadingState(webview::LoadingState::navigationCompleted);
    w.controller().raiseLoadError(webview::WebErrorStatus::connectionReset);
    w.tester.pump();
    w.tester.press("Try again");
    w.web.complete(*w.web.oldestPending(CallKind::reload));
    w.controller().raiseLoadingState(webview::LoadingState::loading);
    w.tester.pump();
  }
  EXPECT_EQ(w.tester.surfaceCreations(), 1u);
  EXPECT_EQ(w.web.controllerCount(), 1u);
}

TEST(ConnectionPanel, ShowsTheCardWithItsMessageAndBothWaysOut) {
  Workspace w;
  w.startUp();
  w.controller().raiseLoadError(webview::WebErrorStatus::serverUnreachable);
  w.tester.pump();

  const ui::Node* backdrop = w.tester.find(NodeKind::ColoredBox);
  ASSERT_NE(backdrop, nullptr);
  EXPECT_EQ(backdrop->background, 0xFFF7FAFCu);
  const ui::Node* limit = w.tester.find(NodeKind::WidthLimit);
  ASSERT_NE(limit, nullptr);
  EXPECT_EQ(limit->size, 460);
  const ui::Node* card = panelCard(w.tester);
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->background, 0xFFFFFFFFu);
  EXPECT_EQ(card->radius, 22);
  EXPECT_EQ(card->borderWidth, 1);
  EXPECT_NE(card->borderColor, 0u);
  EXPECT_TRUE(card->shadow);

  // The rows in order, top to bottom, gaps aside.
  std::vector<const ui::Node*> rows;
  visit(*card, [&](const ui::Node& n) {
    if (n.kind == NodeKind::Icon || n.kind == NodeKind::Text || n.kind == NodeKind::FilledButton ||
        n.kind == NodeKind::OutlinedButton)
      rows.push_back(&n);
  });
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0]->icon, "cloud_off");
  EXPECT_EQ(rows[0]->size, 34);
  EXPECT_EQ(rows[0]->color, 0xFFEA580Cu);
  EXPECT_EQ(rows[1]->text, "Workspace unavailable");
  EXPECT_EQ(rows[1]->size, 22);
  EXPECT_EQ(rows[1]->fontWeight, 800);
  EXPECT_EQ(rows[1]->color, 0u) << "the title keeps the default text colour";
  EXPECT_EQ(rows[2]->text, kLoadErrorPrefix + "WebErrorStatusServerUnreachable");
  EXPECT_NE(rows[2]->color, 0u);
  EXPECT_EQ(rows[2]->lineHeight, 1.45);
  EXPECT_TRUE(rows[2]->wrap);
  EXPECT_EQ(rows[3]->kind, NodeKind::FilledButton);
  EXPECT_EQ(rows[3]->text, "Try again");
  EXPECT_EQ(rows[3]->icon, "refresh");
  EXPECT_TRUE(rows[3]->expand);
  EXPECT_EQ(rows[4]->kind, NodeKind::OutlinedButton);
  EXPECT_EQ(rows[4]->text, "Open home");
  EXPECT_EQ(rows[4]->icon, "home");
  EXPECT_TRUE(rows[4]->expand);
  const auto primary = w.theme->primary();
  EXPECT_EQ(rows[4]->color, primary);
  EXPECT_EQ(rows[4]->borderWidth, 1);
  EXPECT_EQ(rows[4]->borderColor, (primary & 0x00FFFFFFu) | (0x59u << 24)) << "primary at 35 % opacity";
}

TEST(ConnectionPanel, EmptyMessageStillShowsThePanel) {
  Workspace w;
  w.mount();
  w.fail(CallKind::runtimeVersion, std::make_exception_ptr(async::PlatformError("E_EMPTY", "")));
  ASSERT_NE(panelCard(w.tester), nullptr);
  EXPECT_EQ(panelMessage(w.tester), std::optional<std::string>(""));
  EXPECT_NE(w.tester.findText("Workspace unavailable"), nullptr);
  EXPECT_NE(w.tester.findText("Try again"), nullptr);
  EXPECT_NE(w.tester.findText("Open home"), nullptr);
}

TEST(Root, ApplicationCarriesTitleLocaleAndTheLightBrandThemeAndHomeIsTheWorkspace) {
  ScriptedWebView web;
  webview::setWebViewPlatform(&web);
  {
    Tester t;
    t.mount(std::make_shared<const app::DedurudAzu>());
    t.pump();
    const ui::Node& application = t.tree();
    EXPECT_EQ(application.kind, NodeKind::Application);
    EXPECT_EQ(application.text, "Velorin Duvoru");
    EXPECT_EQ(application.secondaryText, "en-US");
    ASSERT_TRUE(application.theme);
    const auto expected = color::tonalSpotScheme(0xFF0F7BF2, false, 0.0);
    EXPECT_EQ(application.theme->primary(), expected.primary);
    EXPECT_FALSE(application.theme->dark);
    EXPECT_FALSE(application.theme->rightToLeft);
    EXPECT_EQ(application.theme->filledButton, (ui::FilledButtonStyle{16, 0, 800}));

    const std::string start = app::startAddress();
    EXPECT_EQ(start.rfind("https://", 0), 0u);
    EXPECT_EQ(start.substr(start.size() - 6), "/login");
    web.setAutoComplete(true);
    web.complete(*web.oldestPending(CallKind::runtimeVersion));
    t.pump();
    EXPECT_EQ(web.calls().back().describe(), "loadUrl(" + start + ")");
    // Steps of the workspace rebuild the workspace alone; it keeps its state
    // and its one view.
    web.controller().raiseLoadingState(webview::LoadingState::navigationCompleted);
    web.controller().raiseHistoryChanged(true);
    t.pump();
    EXPECT_NE(t.findTooltip("Back"), nullptr);
    const ui::Node* bar = t.find(NodeKind::LinearProgress);
    EXPECT_EQ(bar, nullptr);
    EXPECT_EQ(web.controllerCount(), 1u);
    EXPECT_EQ(t.surfaceCreations(), 1u);
    t.unmount();
  }
  webview::setWebViewPlatform(nullptr);
}

// Fault guarded: every step of the workspace rebuilt the root and derived the
// colour scheme again.
TEST(Root, IsBuiltAndDerivesItsSchemeOncePerRun) {
  ScriptedWebView web;
  webview::setWebViewPlatform(&web);
  {
    int derivations = 0;
    Tester t;
    t.mount(std::make_shared<const app::DedurudAzu>([&derivations] {
      ++derivations;
      return app::makeBrandTheme();
    }));
    web.setAutoComplete(true);
    web.complete(*web.oldestPending(CallKind::runtimeVersion));
    t.pump();
    ASSERT_TRUE(t.tree().theme);
    const ui::Theme* theme = t.tree().theme.get();
    const std::size_t rendersBefore = t.renderCount();

    web.controller().raiseLoadingState(webview::LoadingState::navigationCompleted);
    t.pump();
    web.controller().raiseHistoryChanged(true);
    t.pump();
    web.controller().raiseLoadError(webview::WebErrorStatus::cannotConnect);
    t.pump();
    t.press("Try again");
    web.controller().raiseLoadingState(webview::LoadingState::navigationCompleted);
    t.pump();
    auto probe = web.controller().requestPermission({app::startAddress(), webview::PermissionKind::microphone, true});
    t.pump();
    ASSERT_EQ(t.dialogCount(), 1u);
    t.press("Deny");
    EXPECT_EQ(probe->reply, webview::PermissionDecision::deny);

    EXPECT_GE(t.renderCount() - rendersBefore, 6u) << "the steps were not all drawn";
    EXPECT_EQ(derivations, 1);
    EXPECT_EQ(t.tree().theme.get(), theme) << "the window got another theme object";
    t.unmount();
  }
  webview::setWebViewPlatform(nullptr);
}

}  // namespace
}  // namespace vd::testing
