// A scripted web view for tests: a WebViewPlatform whose controllers record
// every call in order and leave each asynchronous call pending until the test
// completes or fails it. Events and permission requests are raised as a
// backend hands them to the base, so that the contract's rules in the base
// class are exercised too.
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
  // The controller that saw the call, by creation order; -1 for the version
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

class ScriptedWebViewController;

namespace detail {
struct ScriptLog;
}

class ScriptedWebView final : public webview::WebViewPlatform {
 public:
  ScriptedWebView();
  ~ScriptedWebView() override;
  ScriptedWebView(const ScriptedWebView&) = delete;
  ScriptedWebView& operator=(const ScriptedWebView&) = delete;

  async::Task<std::optional<std::string>> getRuntimeVersion() override;
  std::shared_ptr<webview::WebViewController> createController() override;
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

  // Controllers made so far, oldest first.
  std::size_t controllerCount() const noexcept { return controllers_.size(); }
  ScriptedWebViewController& controller(std::size_t index = 0) const;

 private:
  std::shared_ptr<detail::ScriptLog> log_;
  std::vector<std::shared_ptr<ScriptedWebViewController>> controllers_;
  std::string missingMessage_{webview::kWebView2MissingMessage};
};

class ScriptedWebViewController final : public webview::WebViewController {
 public:
  ScriptedWebViewController(std::shared_ptr<detail::ScriptLog> log, int number);

  // Engine events, as the backend reports them.
  void raiseLoadingState(webview::LoadingState state) { emitLoadingState(state); }
  void raiseHistoryChanged(bool canGoBack, bool canGoForward = false) { emitHistoryChanged(canGoBack, canGoForward); }
  void raiseLoadError(webview::WebErrorStatus status) { emitLoadError(status); }
  void raiseDownload(webview::Download download) { emitDownload(std::move(download)); }
  void raiseFindResult(webview::FindResult result) { emitFindResult(result); }
  void raiseHoveredLink(std::string address) { emitHoveredLink(std::move(address)); }
  void raisePageFocusLeft(webview::FocusDirection direction) { emitPageFocusLeft(direction); }
  // A key pressed in the page, as an engine that keeps the keyboard offers it.
  bool pressKeyInPage(webview::PageKey key) { return offerPageKey(key); }

  // A page's permission request, raised as the backend would. The answer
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

 protected:
  async::Task<void> doInitialize() override;
  async::Task<void> doSetBackgroundColor(std::uint32_t argb) override;
  async::Task<void> doSetPopupWindowPolicy(webview::PopupWindowPolicy policy) override;
  async::Task<void> doLoadUrl(std::string url) override;
  async::Task<void> doReload() override;
  async::Task<void> doGoBack() override;
  async::Task<void> doRelease() override;
  async::Task<void> doOpenDownload(std::uint64_t id, webview::DownloadTarget target) override;
  async::Task<void> doFind(std::string text) override;
  async::Task<void> doFindNext(webview::FindDirection direction) override;
  async::Task<void> doStopFinding() override;
  async::Task<void> doFocusPage(webview::PageFocus where) override;
  void onSubscribed(std::string_view kind) override;
  void onSubscriptionCancelled(std::string_view kind) override;

 private:
  static async::Task<void> answer(std::shared_ptr<ScriptedWebViewController> self,
                               std::shared_ptr<PermissionProbe> probe, webview::PermissionRequest request);
  static async::Task<void> answerDownload(std::shared_ptr<ScriptedWebViewController> self,
                                       std::shared_ptr<DownloadProbe> probe, webview::DownloadApproval request);
  async::Task<void> record(Call call);

  std::shared_ptr<detail::ScriptLog> log_;
  int number_;
};

}  // namespace vd::testing
