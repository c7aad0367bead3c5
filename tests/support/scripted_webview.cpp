/*
 * Keeps one log of the calls made to the platform and its engines, and holds the asynchronous ones
 * until the test ends them. An engine method builds a Call and passes it to record(), which logs
 * it and waits on a completer filed under the call's index in the log. complete() and fail() find
 * the completer by that index, mark the call as ended and resume the caller. Events go the other
 * way, from the raise methods through the engine's sink to its controller. The web view, the
 * engines and the waiting coroutines share ownership of the log.
 */
#include "support/scripted_webview.h"

#include <cstdio>
#include <stdexcept>
#include <utility>

#include "async/platform_error.h"

namespace vd::testing {

namespace detail {

// Calls are only ever appended, so an index stays valid as the key of a call for the life of the
// log. A waiting call has its completer in just one of the two maps: the version query has its own
// because it ends with a value.
struct ScriptLog {
  std::vector<Call> calls;
  std::map<std::size_t, async::Completer<void>> waitingCalls;
  std::map<std::size_t, async::Completer<std::optional<std::string>>> waitingVersionQueries;
  std::optional<std::string> version = std::string("1.0.0-scripted");
  bool autoComplete = false;

  // With auto-complete on, the call is logged as already completed and the caller must not file a
  // completer for it. Returns the new call's index, 0 for the first.
  std::size_t add(Call call) {
    call.pending = !autoComplete;
    call.outcome = autoComplete ? "completed" : "";
    calls.push_back(std::move(call));
    return calls.size() - 1;
  }

  // Changes the record only; resuming the caller is left to whoever holds the completer.
  void settle(std::size_t index, const char* outcome) {
    calls.at(index).pending = false;
    calls.at(index).outcome = outcome;
  }
};

}  // namespace detail

namespace {

const char* kindName(CallKind kind) {
  switch (kind) {
    case CallKind::runtimeVersion: return "runtimeVersion";
    case CallKind::initialize: return "initialize";
    case CallKind::setBackgroundColor: return "setBackgroundColor";
    case CallKind::setPopupWindowPolicy: return "setPopupWindowPolicy";
    case CallKind::subscribe: return "subscribe";
    case CallKind::cancelSubscription: return "cancel";
    case CallKind::loadUrl: return "loadUrl";
    case CallKind::reload: return "reload";
    case CallKind::goBack: return "goBack";
    case CallKind::release: return "release";
    case CallKind::openDownload: return "openDownload";
    case CallKind::find: return "find";
    case CallKind::findNext: return "findNext";
    case CallKind::stopFinding: return "stopFinding";
    case CallKind::focusPage: return "focusPage";
  }
  // Reached only by a value outside the enumeration. The switch has no default, so a compiler can
  // warn about a kind that lacks a name.
  return "?";
}

Call makeCall(CallKind kind, int controller, std::string argument = {}) {
  Call call;
  call.kind = kind;
  call.controller = controller;
  call.argument = std::move(argument);
  return call;
}

}  // namespace

std::string Call::describe() const {
  std::string text = kindName(kind);
  switch (kind) {
    case CallKind::setBackgroundColor: {
      // Ten characters and the terminator, as in 0xFFF7FAFC, fit in the 16 bytes.
      char hex[16];
      std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(color));
      return text + "(" + hex + ")";
    }
    case CallKind::setPopupWindowPolicy:
      return text + "(" + std::to_string(static_cast<int>(policy)) + ")";
    case CallKind::subscribe:
    case CallKind::cancelSubscription:
    case CallKind::loadUrl:
    case CallKind::openDownload:
    case CallKind::find:
    case CallKind::findNext:
    case CallKind::focusPage:
      return text + "(" + argument + ")";
    default:
      return text;
  }
}

ScriptedWebView::ScriptedWebView() : log_(std::make_shared<detail::ScriptLog>()) {}

ScriptedWebView::~ScriptedWebView() {
  // Abandoning resumes the waiting coroutines with a failure; one of them may
  // make a new call, so repeat until nothing waits.
  auto& log = *log_;
  while (!log.waitingCalls.empty() || !log.waitingVersionQueries.empty()) {
    // The maps are emptied before any completer is destroyed, so a call made by a resumed
    // coroutine lands in a fresh map and is picked up by the next round. The completers end with
    // this loop body, after their calls have been marked.
    auto calls = std::exchange(log.waitingCalls, {});
    auto queries = std::exchange(log.waitingVersionQueries, {});
    for (const auto& entry : calls) log.settle(entry.first, "abandoned");
    for (const auto& entry : queries) log.settle(entry.first, "abandoned");
  }
}

async::Task<std::optional<std::string>> ScriptedWebView::getRuntimeVersion() {
  // The coroutine holds the log itself, so it does not depend on the web view while it waits.
  auto log = log_;
  const auto index = log->add(makeCall(CallKind::runtimeVersion, -1));
  if (log->autoComplete) co_return log->version;
  auto [future, completer] = async::makeCompleter<std::optional<std::string>>();
  log->waitingVersionQueries.emplace(index, std::move(completer));
  co_return co_await future;
}

std::shared_ptr<webview::Engine> ScriptedWebView::createEngine() {
  // The number is the engine's index in engines_, so a logged Call::controller of 0 means
  // controller(0).
  auto engine = std::make_shared<ScriptedWebEngine>(log_, static_cast<int>(engines_.size()));
  engines_.push_back(engine);
  // An empty slot keeps views_ in step with engines_ even when the engine is made without a
  // controller.
  views_.emplace_back();
  return engine;
}

std::shared_ptr<webview::WebViewController> ScriptedWebView::createController() {
  auto controller = webview::WebViewController::create(createEngine());
  // Fills the slot that createEngine() has just added. The pointer is weak, so the web view does
  // not keep a controller alive, while the engine itself stays available to the test.
  views_.back() = controller;
  return controller;
}

void ScriptedWebView::setRuntimeVersion(std::optional<std::string> version) { log_->version = std::move(version); }

void ScriptedWebView::setAutoComplete(bool on) { log_->autoComplete = on; }

const std::vector<Call>& ScriptedWebView::calls() const { return log_->calls; }

std::vector<std::string> ScriptedWebView::describeCalls() const {
  std::vector<std::string> out;
  out.reserve(log_->calls.size());
  for (const auto& call : log_->calls) out.push_back(call.describe());
  return out;
}

// An index beyond the log counts as not pending instead of throwing.
bool ScriptedWebView::isPending(std::size_t index) const {
  return index < log_->calls.size() && log_->calls[index].pending;
}

std::vector<std::size_t> ScriptedWebView::pendingCalls() const {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < log_->calls.size(); ++i) {
    if (log_->calls[i].pending) out.push_back(i);
  }
  return out;
}

// The log is in call order, so the lowest pending index is the oldest call.
std::optional<std::size_t> ScriptedWebView::oldestPending() const {
  for (std::size_t i = 0; i < log_->calls.size(); ++i) {
    if (log_->calls[i].pending) return i;
  }
  return std::nullopt;
}

// With loadUrl pending at 4 and reload at 6, asking for reload gives 6, although 4 is older.
std::optional<std::size_t> ScriptedWebView::oldestPending(CallKind kind) const {
  for (std::size_t i = 0; i < log_->calls.size(); ++i) {
    if (log_->calls[i].pending && log_->calls[i].kind == kind) return i;
  }
  return std::nullopt;
}

void ScriptedWebView::complete(std::size_t index) {
  auto& log = *log_;
  if (auto it = log.waitingCalls.find(index); it != log.waitingCalls.end()) {
    // The completer is taken out and the call marked before the caller is resumed, because the
    // caller may make new calls, or look at the log, from inside complete().
    auto completer = std::move(it->second);
    log.waitingCalls.erase(it);
    log.settle(index, "completed");
    completer.complete();
    return;
  }
  if (auto it = log.waitingVersionQueries.find(index); it != log.waitingVersionQueries.end()) {
    auto completer = std::move(it->second);
    log.waitingVersionQueries.erase(it);
    log.settle(index, "completed");
    completer.complete(log.version);
    return;
  }
  // Reached for a call that has already ended, for a subscription or cancellation, and for an
  // index beyond the log.
  throw std::logic_error("call " + std::to_string(index) + " is not pending");
}

// Takes the same steps in the same order as complete(), but the waiting coroutine gets `error`
// instead of a result.
void ScriptedWebView::fail(std::size_t index, std::exception_ptr error) {
  auto& log = *log_;
  if (auto it = log.waitingCalls.find(index); it != log.waitingCalls.end()) {
    auto completer = std::move(it->second);
    log.waitingCalls.erase(it);
    log.settle(index, "failed");
    completer.fail(std::move(error));
    return;
  }
  if (auto it = log.waitingVersionQueries.find(index); it != log.waitingVersionQueries.end()) {
    auto completer = std::move(it->second);
    log.waitingVersionQueries.erase(it);
    log.settle(index, "failed");
    completer.fail(std::move(error));
    return;
  }
  throw std::logic_error("call " + std::to_string(index) + " is not pending");
}

void ScriptedWebView::failWithPlatformError(std::size_t index, std::string code, std::optional<std::string> message) {
  fail(index, std::make_exception_ptr(async::PlatformError(std::move(code), std::move(message))));
}

ScriptedWebEngine& ScriptedWebView::controller(std::size_t index) const { return *engines_.at(index); }

// Throws when the controller is gone and also when the engine came straight from createEngine().
// The reference does not keep the controller alive: it is good only while its owner holds it.
webview::WebViewController& ScriptedWebView::view(std::size_t index) const {
  auto view = views_.at(index).lock();
  if (!view) throw std::logic_error("engine " + std::to_string(index) + " has no controller now");
  return *view;
}

ScriptedWebEngine::ScriptedWebEngine(std::shared_ptr<detail::ScriptLog> log, int number)
    : log_(std::move(log)), number_(number) {}

// The shared end of the asynchronous engine methods. The call is taken by value so that it lives
// in the coroutine and not with the caller.
async::Task<void> ScriptedWebEngine::record(Call call) {
  // Only locals after the wait: the engine may be gone by then.
  auto log = log_;
  call.controller = number_;
  const auto index = log->add(std::move(call));
  // Checked after the call is logged, so calls that complete at once still show up in calls().
  if (log->autoComplete) co_return;
  auto [future, completer] = async::makeCompleter<void>();
  // Filed before the wait begins, so that complete() and fail() can find it by index.
  log->waitingCalls.emplace(index, std::move(completer));
  co_await future;
}

async::Task<void> ScriptedWebEngine::initialize() { return record(makeCall(CallKind::initialize, number_)); }

async::Task<void> ScriptedWebEngine::setBackgroundColor(std::uint32_t argb) {
  auto call = makeCall(CallKind::setBackgroundColor, number_);
  // The colour has its own field and `argument` stays empty; describe() formats it from there.
  call.color = argb;
  return record(std::move(call));
}

async::Task<void> ScriptedWebEngine::setPopupWindowPolicy(webview::PopupWindowPolicy policy) {
  auto call = makeCall(CallKind::setPopupWindowPolicy, number_);
  call.policy = policy;
  return record(std::move(call));
}

async::Task<void> ScriptedWebEngine::loadUrl(std::string url) {
  return record(makeCall(CallKind::loadUrl, number_, std::move(url)));
}

async::Task<void> ScriptedWebEngine::reload() { return record(makeCall(CallKind::reload, number_)); }

async::Task<void> ScriptedWebEngine::goBack() { return record(makeCall(CallKind::goBack, number_)); }

async::Task<void> ScriptedWebEngine::release() { return record(makeCall(CallKind::release, number_)); }

async::Task<void> ScriptedWebEngine::openDownload(std::uint64_t id, webview::DownloadTarget target) {
  // Download 7 opened as a file is logged as "7,file"; a target other than file is logged as
  // folder.
  const char* where = target == webview::DownloadTarget::file ? "file" : "folder";
  return record(makeCall(CallKind::openDownload, number_, std::to_string(id) + "," + where));
}

async::Task<void> ScriptedWebEngine::find(std::string text) {
  return record(makeCall(CallKind::find, number_, std::move(text)));
}

async::Task<void> ScriptedWebEngine::findNext(webview::FindDirection direction) {
  return record(
      makeCall(CallKind::findNext, number_, direction == webview::FindDirection::forward ? "forward" : "backward"));
}

async::Task<void> ScriptedWebEngine::stopFinding() {
  return record(makeCall(CallKind::stopFinding, number_));
}

async::Task<void> ScriptedWebEngine::focusPage(webview::PageFocus where) {
  return record(makeCall(CallKind::focusPage, number_,
                         where == webview::PageFocus::first  ? "first"
                         : where == webview::PageFocus::last ? "last"
                                                             : "resume"));
}

// Appended directly and not through add(), which would mark it pending while auto-complete is off.
// No completer would exist for it, so oldestPending() would offer a call that complete() rejects.
void ScriptedWebEngine::subscribed(std::string_view kind) {
  auto call = makeCall(CallKind::subscribe, number_, std::string(kind));
  call.pending = false;
  call.outcome = "completed";
  log_->calls.push_back(std::move(call));
}

// Recorded as already ended, like a subscription, and described as "cancel(loadError)" for the
// kind loadError.
void ScriptedWebEngine::unsubscribed(std::string_view kind) {
  auto call = makeCall(CallKind::cancelSubscription, number_, std::string(kind));
  call.pending = false;
  call.outcome = "completed";
  log_->calls.push_back(std::move(call));
}

void ScriptedWebEngine::raiseLoadingState(webview::LoadingState state) {
  // Without a sink the event is dropped, and the same holds for the other raise methods.
  if (auto s = sink()) s->loadingState(state);
}

void ScriptedWebEngine::raiseHistoryChanged(bool canGoBack, bool canGoForward) {
  if (auto s = sink()) s->historyChanged({canGoBack, canGoForward});
}

void ScriptedWebEngine::raiseLoadError(webview::WebErrorStatus status) {
  if (auto s = sink()) s->loadError(status);
}

void ScriptedWebEngine::raiseDownload(webview::Download download) {
  if (auto s = sink()) s->download(std::move(download));
}

void ScriptedWebEngine::raiseFindResult(webview::FindResult result) {
  if (auto s = sink()) s->findResult(result);
}

void ScriptedWebEngine::raiseHoveredLink(std::string address) {
  if (auto s = sink()) s->hoveredLink(std::move(address));
}

void ScriptedWebEngine::raisePageFocusLeft(webview::FocusDirection direction) {
  if (auto s = sink()) s->pageFocusLeft(direction);
}

bool ScriptedWebEngine::pressKeyInPage(webview::PageKey key) {
  auto s = sink();
  // Without a sink the key is reported as not taken.
  return s && s->pageKey(key);
}

// Returns without waiting for the answer, so the probe may still be unanswered. The detached
// coroutine shares ownership of it, and the test may let go of its own pointer early.
std::shared_ptr<const ScriptedWebEngine::PermissionProbe> ScriptedWebEngine::requestPermission(
    webview::PermissionRequest request) {
  auto probe = std::make_shared<PermissionProbe>();
  async::detach(answer(sink(), probe, std::move(request)));
  return probe;
}

// Static, with its parameters held by value, so a request that waits for the user does not need
// the engine to stay alive.
async::Task<void> ScriptedWebEngine::answer(std::shared_ptr<webview::EngineSink> sink,
                                            std::shared_ptr<PermissionProbe> probe,
                                            webview::PermissionRequest request) {
  // An engine whose controller is gone keeps its own default.
  if (sink) probe->reply = co_await sink->permissionRequested(std::move(request));
  // Set last, so a test that sees `answered` reads the final reply. It is set without a sink too,
  // with the reply left at none; if the request throws, it stays false.
  probe->answered = true;
}

std::shared_ptr<const ScriptedWebEngine::DownloadProbe> ScriptedWebEngine::requestDownloadApproval(
    webview::DownloadApproval request) {
  auto probe = std::make_shared<DownloadProbe>();
  async::detach(answerDownload(sink(), probe, std::move(request)));
  return probe;
}

// Works like answer(): without a sink the probe ends up answered with `save` still false.
async::Task<void> ScriptedWebEngine::answerDownload(std::shared_ptr<webview::EngineSink> sink,
                                                    std::shared_ptr<DownloadProbe> probe,
                                                    webview::DownloadApproval request) {
  if (sink) probe->save = co_await sink->downloadApproval(std::move(request));
  probe->answered = true;
}

}  // namespace vd::testing
