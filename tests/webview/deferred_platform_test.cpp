// The platform that lets the window show its spinner before the engine is
// loaded: nothing loads before open(), a controller made before then gets its
// engine at its first initialise, and from then on calls, events and
// permission requests pass between them unchanged.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "async/platform_error.h"
#include "support/scripted_webview.h"
#include "webview/deferred_platform.h"

namespace vd::testing {
namespace {

using webview::DeferredWebViewPlatform;
using webview::PermissionDecision;
using webview::PermissionKind;

struct Deferred : ::testing::Test {
  ScriptedWebView* real = nullptr;  // owned by `deferred` once loaded
  int loads = 0;
  DeferredWebViewPlatform deferred{[this] {
                                     ++loads;
                                     auto engine = std::make_unique<ScriptedWebView>();
                                     engine->setRuntimeVersion("2.50");
                                     engine->setAutoComplete(true);
                                     real = engine.get();
                                     return engine;
                                   },
                                   "engine missing"};
};

TEST_F(Deferred, NothingLoadsBeforeOpenAndTheVersionQueryWaitsForIt) {
  auto controller = deferred.createController();
  auto version = deferred.getRuntimeVersion();
  EXPECT_EQ(loads, 0);
  EXPECT_FALSE(version.done());

  deferred.open();
  deferred.open();
  EXPECT_EQ(loads, 1);
  ASSERT_TRUE(version.done());
  EXPECT_EQ(version.result(), std::optional<std::string>("2.50"));
  // Made before the engine existed, the controller gets one at initialise.
  EXPECT_EQ(real->controllerCount(), 0u);
  auto init = controller->initialize();
  ASSERT_TRUE(init.done());
  init.result();
  EXPECT_EQ(real->controllerCount(), 1u);
}

TEST_F(Deferred, CallsEventsAndPermissionRequestsPassThrough) {
  deferred.open();
  auto controller = deferred.createController();
  std::vector<std::string> seen;
  auto s1 = controller->subscribeLoadingState(
      [&](webview::LoadingState v) { seen.push_back("loading " + std::to_string(static_cast<int>(v))); });
  auto s2 = controller->subscribeHistoryChanged(
      [&](webview::HistoryChanged h) { seen.push_back(std::string("back ") + (h.canGoBack ? "yes" : "no")); });
  auto s3 = controller->subscribeLoadError(
      [&](webview::WebErrorStatus e) { seen.push_back("error " + std::to_string(static_cast<int>(e))); });
  detach(controller->initialize());
  detach(controller->setBackgroundColor(0xFFF7FAFC));
  detach(controller->setPopupWindowPolicy(webview::PopupWindowPolicy::sameWindow));
  detach(controller->loadUrl("https://workspace.test/login"));
  detach(controller->reload());
  detach(controller->goBack());
  EXPECT_EQ(real->describeCalls(),
            (std::vector<std::string>{"subscribe(loadingState)", "subscribe(historyChanged)",
                                      "subscribe(loadError)", "initialize", "setBackgroundColor(0xFFF7FAFC)", "setPopupWindowPolicy(2)",
                                      "loadUrl(https://workspace.test/login)", "reload", "goBack"}));

  auto& inner = real->controller(0);
  inner.raiseLoadingState(webview::LoadingState::loading);
  inner.raiseHistoryChanged(true);
  inner.raiseLoadError(webview::WebErrorStatus::hostNameNotResolved);
  EXPECT_EQ(seen, (std::vector<std::string>{"loading 1", "back yes", "error 13"}));

  // Before the surface registers a handler: no decision, left to the engine.
  auto early = inner.requestPermission({"https://workspace.test/", webview::PermissionKind::microphone, true});
  EXPECT_TRUE(early->answered);
  EXPECT_EQ(early->reply, webview::PermissionDecision::none);

  std::vector<PermissionKind> asked;
  controller->setPermissionHandler([&](std::string, PermissionKind kind, bool) -> async::Task<PermissionDecision> {
    asked.push_back(kind);
    co_return kind == PermissionKind::camera ? PermissionDecision::allow : PermissionDecision::deny;
  });
  auto camera = inner.requestPermission({"https://workspace.test/", webview::PermissionKind::camera, true});
  auto microphone = inner.requestPermission({"https://workspace.test/", webview::PermissionKind::microphone, true});
  EXPECT_EQ(camera->reply, webview::PermissionDecision::allow);
  EXPECT_EQ(microphone->reply, webview::PermissionDecision::deny);
  EXPECT_EQ(asked, (std::vector<PermissionKind>{PermissionKind::camera, PermissionKind::microphone}));

  std::vector<webview::Download> downloads;
  auto s4 = controller->subscribeDownloads([&](webview::Download d) { downloads.push_back(d); });
  const webview::Download report{7, webview::DownloadState::finished, "report.pdf", true};
  inner.raiseDownload(report);
  EXPECT_EQ(downloads, std::vector<webview::Download>{report});
  detach(controller->openDownload(7, webview::DownloadTarget::folder));
  EXPECT_EQ(real->describeCalls().back(), "openDownload(7,folder)");

  // A download nobody clicked for: refused until the workspace can ask, then its answer.
  auto unasked = inner.requestDownloadApproval({"a.txt", "workspace.test"});
  EXPECT_TRUE(unasked->answered);
  EXPECT_FALSE(unasked->save);
  std::vector<std::string> named;
  controller->setDownloadApprovalHandler([&](webview::DownloadApproval request) -> async::Task<bool> {
    named.push_back(request.site + " " + request.fileName);
    co_return request.fileName == "b.txt";
  });
  auto agreed = inner.requestDownloadApproval({"b.txt", "workspace.test"});
  auto refused = inner.requestDownloadApproval({"c.txt", "workspace.test"});
  EXPECT_TRUE(agreed->save);
  EXPECT_FALSE(refused->save);
  EXPECT_EQ(named, (std::vector<std::string>{"workspace.test b.txt", "workspace.test c.txt"}));

  detach(controller->release());
  EXPECT_EQ(real->describeCalls().back(), "release");
  inner.raiseLoadingState(webview::LoadingState::navigationCompleted);
  inner.raiseDownload(report);
  EXPECT_EQ(seen.size(), 3u);
  EXPECT_EQ(downloads.size(), 1u);
}

TEST_F(Deferred, ReleaseBeforeInitialiseNeverMakesAnEngineView) {
  auto controller = deferred.createController();
  detach(controller->release());
  deferred.open();
  auto init = controller->initialize();
  ASSERT_TRUE(init.done());
  init.result();
  EXPECT_EQ(real->controllerCount(), 0u);
}

TEST(DeferredMissing, AMissingEngineGivesNoVersionAndItsOwnMessage) {
  struct Missing final : webview::EnginePlatform {
    async::Task<std::optional<std::string>> getRuntimeVersion() override { co_return std::nullopt; }
    std::shared_ptr<webview::Engine> createEngine() override { return nullptr; }
    std::string runtimeMissingMessage() const override { return "install the engine"; }
  };
  DeferredWebViewPlatform deferred([] { return std::make_unique<Missing>(); }, "engine missing");
  auto controller = deferred.createController();
  auto init = controller->initialize();
  auto version = deferred.getRuntimeVersion();
  deferred.open();
  ASSERT_TRUE(version.done());
  EXPECT_EQ(version.result(), std::nullopt);
  EXPECT_EQ(deferred.runtimeMissingMessage(), "install the engine");
  // A start-up that waited for the engine fails with the engine's own words.
  ASSERT_TRUE(init.done());
  try {
    init.result();
    ADD_FAILURE() << "expected a platform error";
  } catch (const async::PlatformError& e) {
    EXPECT_EQ(e.code(), "EngineMissing");
    EXPECT_EQ(e.message(), "install the engine");
  }
  EXPECT_FALSE(controller->isInitialized());
}

}  // namespace
}  // namespace vd::testing
