// A scripted web view for tests: a platform whose engines record every call
// in order and leave each asynchronous call pending until the test completes
// or fails it. Events and permission requests are raised as an engine
// reports them, so that the rules of the real controller above the engine
// are exercised too. Serves as the workspace's WebViewPlatform (controllers
// that own a scripted engine from the start) and as an EnginePlatform (for
// a platform that loads its engine late).
//
//   ScriptedWebView web;
//   webview::setWebViewPlatform(&web);
//   ... mount the workspace ...
//   web.complete(*web.oldestPending(CallKind::runtimeVersion));
//
// Destroy it after the screens that use it have been removed: calls still
// pending then fail as abandoned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "async/completer.h"
#include "async/task.h"
#include "webview/controller.h"
#include "webview/engine.h"
#include "webview/permission.h"

namespace vd::testing {

enum class CallKind {
  runtimeVersion,
  initialize,
  setBackgroundColor,
  setPopupWindowPolicy,
  subscribe,
  cancelSubscription,
  loadUrl,
  reload,
  goBack,
  release,
  openDownload,
  find,
  findNext,
  stopFinding,
  focusPage,
};

struct Call {
  CallKind kind = CallKind::initialize;
  // The engine that saw the call, by creation order; -1 for the version
  // query, which belongs to the platform.
  int controller = -1;
  // loadUrl: the address; subscribe / cancelSubscription: the event kind
  // ("loadingState", "historyChanged", "loadError"); openDownload: "ID,file"
  // or "ID,folder"; find: the text; findNext: "forward" or "backward";
  // focusPage: "resume", "first" or "last".
  std::string argument;
  std::uint32_t color = 0;
  webview::PopupWindowPolicy policy = webview::PopupWindowPolicy::allow;
  // Waiting for the test. Subscriptions and cancellations are never pending.
  bool pending = false;
  // How the call ended: "completed", "failed", or "" while pending.
  std::string outcome;

  // "initialize", "setBackgroundColor(0xFFF7FAFC)", "setPopupWindowPolicy(2)",
  // "subscribe(loadingState)", "cancel(loadError)", "loadUrl(https://...)".
  std::string describe() const;
};

class ScriptedWebEngine;

namespace detail {
struct ScriptLog;
}

class ScriptedWebView final : public webview::WebViewPlatform, public webview::EnginePlatform {
 public:
  ScriptedWebView();
  ~ScriptedWebView() override;
  ScriptedWebView(const ScriptedWebView&) = delete;
  ScriptedWebView& operator=(const ScriptedWebView&) = delete;

  async::Task<std::optional<std::string>> getRuntimeVersion() override;
  std::shared_ptr<webview::WebViewController> createController() override;
  std::shared_ptr<webview::Engine> createEngine() override;
  std::string runtimeMissingMessage() const override { return missingMessage_; }

  // The answer that a version query gives when it completes: a version, or
  // no value for a missing runtime. Read at completion, not at the call.
  void setRuntimeVersion(std::optional<std::string> version);
  void setRuntimeMissingMessage(std::string message) { missingMessage_ = std::move(message); }

  // Every call from now on completes at once (the version query with the
  // answer set above). Calls already pending stay pending.
  void setAutoComplete(bool on);

  // Every call to the platform and its controllers, in order.
  const std::vector<Call>& calls() const;
  std::vector<std::string> describeCalls() const;
  bool isPending(std::size_t index) const;
  std::vector<std::size_t> pendingCalls() const;
  std::optional<std::size_t> oldestPending() const;
  std::optional<std::size_t> oldestPending(CallKind kind) const;

  // Ends a pending call. The caller's coroutine runs on from inside these
  // calls, as a completion callback of the engine would resume it. Ending a
  // call that is not pending is a test error and throws std::logic_error.
  void complete(std::size_t index);
  void fail(std::size_t index, std::exception_ptr error);
  void failWithPlatformError(std::size_t index, std::string code, std::optional<std::string> message);

  // Engines made so far, oldest first; one for each controller.
  std::size_t controllerCount() const noexcept { return engines_.size(); }
  ScriptedWebEngine& controller(std::size_t index = 0) const;
  // The controller made around engine `index` by createController(), while
  // it lives.
  webview::WebViewController& view(std::size_t index = 0) const;

 private:
  std::shared_ptr<detail::ScriptLog> log_;
  std::vector<std::shared_ptr<ScriptedWebEngine>> engines_;
  std::vector<std::weak_ptr<webview::WebViewController>> views_;
  std::string missingMessage_{webview::kWebView2MissingMessage};
};

class ScriptedWebEngine final : public webview::Engine {
 public:
  ScriptedWebEngine(std::shared_ptr<detail::ScriptLog> log, int number);

  // Engine events, as an engine reports them; nothing before a controller
  // owns the engine.
  void raiseLoadingState(webview::LoadingState state);
  void raiseHistoryChanged(bool canGoBack, bool canGoForward = false);
  void raiseLoadError(webview::WebErrorStatus status);
  void raiseDownload(webview::Download download);
  void raiseFindResult(webview::FindResult result);
  void raiseHoveredLink(std::string address);
  void raisePageFocusLeft(webview::FocusDirection direction);
  // A key pressed in the page, as an engine that keeps the keyboard offers it.
  bool pressKeyInPage(webview::PageKey key);

  // A page's permission request, raised as an engine would. The answer
  // arrives in the probe; none leaves it to the engine's default.
  struct PermissionProbe {
    bool answered = false;
    webview::PermissionDecision reply = webview::PermissionDecision::none;
  };
  std::shared_ptr<const PermissionProbe> requestPermission(webview::PermissionRequest request);

  // A download the user did not click for, raised as the engine would. The
  // answer arrives in the probe: true save.
  struct DownloadProbe {
    bool answered = false;
    bool save = false;
  };
  std::shared_ptr<const DownloadProbe> requestDownloadApproval(webview::DownloadApproval request);

  async::Task<void> initialize() override;
  async::Task<void> setBackgroundColor(std::uint32_t argb) override;
  async::Task<void> setPopupWindowPolicy(webview::PopupWindowPolicy policy) override;
  async::Task<void> loadUrl(std::string url) override;
  async::Task<void> reload() override;
  async::Task<void> goBack() override;
  async::Task<void> release() override;
  async::Task<void> openDownload(std::uint64_t id, webview::DownloadTarget target) override;
  async::Task<void> find(std::string text) override;
  async::Task<void> findNext(webview::FindDirection direction) override;
  async::Task<void> stopFinding() override;
  async::Task<void> focusPage(webview::PageFocus where) override;
  void subscribed(std::string_view kind) override;
  void unsubscribed(std::string_view kind) override;

 private:
  static async::Task<void> answer(std::shared_ptr<webview::EngineSink> sink, std::shared_ptr<PermissionProbe> probe,
                                  webview::PermissionRequest request);
  static async::Task<void> answerDownload(std::shared_ptr<webview::EngineSink> sink,
                                          std::shared_ptr<DownloadProbe> probe, webview::DownloadApproval request);
  async::Task<void> record(Call call);

  std::shared_ptr<detail::ScriptLog> log_;
  int number_;
};

}  // namespace vd::testing
