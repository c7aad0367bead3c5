// The WebView2 backend on the scripted engine: a WebView2Loader.dll of our
// own, built from the SDK's header and loaded as Microsoft's is. Every test
// ends by checking that the backend released every engine object it was
// given (the engine counts its own).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "scripted_engine.h"
#include "async/completer.h"
#include "async/platform_error.h"
#include "async/run_loop.h"
#include "webview/controller.h"
#include "webview/load_tracker.h"
#include "webview/webview2/hosted_view.h"
#include "webview/webview2/loader_library.h"
#include "webview/webview2/webview2_platform.h"

namespace vd::webview::webview2 {
namespace {

using testing::ScriptedEngine;
using Event = ScriptedEngine::Event;
using Step = ScriptedEngine::Step;

constexpr const char* kServicePage = "https://svc.test/login";

std::wstring engineFolder() { return executableFolder() + L"\\scripted-engine"; }

ScriptedEngine& engine() {
  // Loaded by full path, the way LoaderLibrary loads it later: one module.
  static ScriptedEngine* instance = [] {
    HMODULE module = LoadLibraryExW((engineFolder() + L"\\WebView2Loader.dll").c_str(), nullptr,
                                    LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!module) return static_cast<ScriptedEngine*>(nullptr);
    auto entry = reinterpret_cast<testing::ScriptedEngineEntry>(
        reinterpret_cast<void*>(GetProcAddress(module, "velorin_scripted_engine")));
    return entry ? entry() : nullptr;
  }();
  if (!instance) throw std::runtime_error("the scripted engine DLL is missing beside the test");
  return *instance;
}

HWND hostWindow() { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x4242)); }

int countLines(const std::string& text, const std::string& line) {
  int count = 0;
  std::size_t at = 0;
  const std::string needle = line + "\n";
  while ((at = text.find(needle, at)) != std::string::npos) {
    if (at == 0 || text[at - 1] == '\n') ++count;
    at += needle.size();
  }
  return count;
}

std::vector<std::string> linesStartingWith(const std::string& text, const std::string& prefix) {
  std::vector<std::string> found;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (line.rfind(prefix, 0) == 0) found.push_back(line);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return found;
}

// A key pressed in the page, as the engine raises it.
ScriptedEngine::Key keyDown(UINT virtualKey, KeyModifiers modifiers = {}, bool repeat = false) {
  ScriptedEngine::Key key;
  key.kind = modifiers.alt ? COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN : COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN;
  key.virtualKey = virtualKey;
  key.ctrl = modifiers.ctrl;
  key.shift = modifiers.shift;
  key.alt = modifiers.alt;
  key.win = modifiers.super;
  key.repeat = repeat;
  key.extended = virtualKey == VK_LEFT || virtualKey == VK_RIGHT || virtualKey == VK_INSERT;
  return key;
}
// The load tracker's timers, on the test's word: work after what is queued
// goes on the loop, as on the message loop; delays wait for fireDelayed().
class TestTimers final : public LoadTracker::Timers {
 public:
  using Delayed = std::map<Id, std::function<void()>>;
  TestTimers(async::RunLoop& loop, std::shared_ptr<Delayed> delayed) : loop_(loop), delayed_(std::move(delayed)) {}
  ~TestTimers() override {
    for (Id id : mine_) delayed_->erase(id);
  }
  Id idle(std::function<void()> work) override {
    const Id id = next();
    idle_[id] = std::move(work);
    loop_.post([this, alive = std::weak_ptr(alive_), id] {
      if (alive.expired()) return;
      auto it = idle_.find(id);
      if (it == idle_.end()) return;
      auto due = std::move(it->second);
      idle_.erase(it);
      due();
    });
    return id;
  }
  Id after(std::chrono::milliseconds, std::function<void()> work) override {
    const Id id = next();
    (*delayed_)[id] = std::move(work);
    mine_.push_back(id);
    return id;
  }
  void cancel(Id id) override {
    idle_.erase(id);
    delayed_->erase(id);
  }

 private:
  Id next() {
    static Id counter = 1;
    return counter++;
  }
  async::RunLoop& loop_;
  std::shared_ptr<Delayed> delayed_;
  std::map<Id, std::function<void()>> idle_;
  std::vector<Id> mine_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

struct Backend : ::testing::Test {
  async::ManualRunLoop loop;
  // Every delay the views' load trackers are waiting out: the watchdog, a
  // cancellation's grace.
  std::shared_ptr<TestTimers::Delayed> delayed = std::make_shared<TestTimers::Delayed>();
  std::filesystem::path downloads;
  std::vector<std::string> shown;  // downloads handed to the desktop: "file NAME" or "folder NAME"
  ScriptedEngine& scripted = engine();
  std::vector<std::string> opened;  // addresses handed to the desktop
  std::unique_ptr<WebView2Platform> platform;
  std::shared_ptr<WebViewController> controller;
  std::vector<async::Subscription> subscriptions;
  std::vector<std::string> events;  // what reached the contract's subscribers
  std::vector<std::string> debugLines;

  WebView2Config config() {
    WebView2Config config;
    config.loaderFolder = engineFolder();
    config.userDataFolder = L"C:\\Profile\\Velorin Duvoru\\User Data";
    config.parentWindow = [] { return hostWindow(); };
    config.openOnDesktop = [this](const std::wstring& address) { opened.push_back(toUtf8(address)); };
    config.debugOutput = [this](const std::string& line) { debugLines.push_back(line); };
    config.timers = [this] { return std::make_unique<TestTimers>(loop, delayed); };
    config.downloadsFolder = [this] { return downloads.wstring(); };
    config.showDownload = [this](const std::wstring& path, DownloadTarget target) {
      shown.push_back(std::string(target == DownloadTarget::file ? "file " : "folder ") +
                      toUtf8(std::filesystem::path(path).filename().wstring()));
    };
    return config;
  }

  // Runs every delay that is due by now, as if its time had passed.
  void fireDelayed() {
    auto due = std::exchange(*delayed, {});
    for (auto& [id, work] : due) work();
    loop.runUntilIdle();
  }

  void SetUp() override {
    downloads = std::filesystem::temp_directory_path() /
                ("velorin-downloads-" + std::to_string(GetCurrentProcessId()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(downloads);
    std::filesystem::create_directories(downloads);
    async::setCurrentRunLoop(&loop);
    scripted.reset();
    platform = std::make_unique<WebView2Platform>(config());
    controller = WebViewController::create(platform->createEngine());
  }

  void TearDown() override {
    if (controller) {
      async::detach(controller->release());
      settle();
    }
    subscriptions.clear();
    settle();
    controller.reset();
    platform.reset();
    scripted.reset();  // the engine's own references: handlers, waiting calls, records
    EXPECT_EQ(scripted.liveObjects(), 0) << "an engine object the backend never released";
    async::setCurrentRunLoop(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(downloads, ignored);
  }

  // Runs the loop and lets the engine answer its waiting calls, until
  // neither has anything left.
  void settle() {
    for (;;) {
      loop.runUntilIdle();
      if (!scripted.completeNext()) break;
    }
  }

  template <typename T>
  T finish(async::Task<T>& task) {
    settle();
    EXPECT_TRUE(task.done());
    return task.result();
  }

  void subscribe() {
    subscriptions.push_back(controller->subscribeLoadingState([this](LoadingState state) {
      events.push_back(state == LoadingState::loading ? "loading"
                       : state == LoadingState::navigationCompleted ? "completed"
                                                                     : "none");
    }));
    subscriptions.push_back(controller->subscribeLoadError(
        [this](WebErrorStatus status) { events.push_back("error " + std::string(webErrorStatusName(status))); }));
    subscriptions.push_back(controller->subscribeHistoryChanged([this](HistoryChanged history) {
      events.push_back(std::string("history ") + (history.canGoBack ? "back" : "-") + "," +
                       (history.canGoForward ? "forward" : "-"));
    }));
  }

  void ready() {
    subscribe();
    auto started = controller->initialize();
    finish(started);
    ASSERT_TRUE(controller->isInitialized());
    auto popups = controller->setPopupWindowPolicy(PopupWindowPolicy::sameWindow);
    finish(popups);
    scripted.clearCalls();
  }

  HostedView& hosted() { return *static_cast<HostedView*>(controller->nativeView()); }
};

// ------------------------------------------------------------------ events

struct EventCase {
  const char* name;
  std::function<void(ScriptedEngine&)> script;
  std::vector<std::string> expected;
  std::vector<std::string> opened = {};
};

std::vector<EventCase> eventCases() {
  const wchar_t* page = L"https://svc.test/home";
  std::vector<EventCase> cases = {
      {"a page loads",
       [=](ScriptedEngine& e) {
         e.navigationStarting(1, page, FALSE);
         e.navigationCompleted(1, TRUE, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, 200);
       },
       {"loading", "completed"}},
      {"a status past the table gives no error, only the end of the load",
       [=](ScriptedEngine& e) {
         e.navigationStarting(1, page, FALSE);
         e.navigationCompleted(1, FALSE, static_cast<COREWEBVIEW2_WEB_ERROR_STATUS>(19), 0);
       },
       {"loading", "completed"}},
      {"the largest status the SDK's type holds gives no error",
       [=](ScriptedEngine& e) {
         e.navigationStarting(1, page, FALSE);
         e.navigationCompleted(1, FALSE, static_cast<COREWEBVIEW2_WEB_ERROR_STATUS>(31), 0);
       },
       {"loading", "completed"}},
      {"an error page sent by the server is a page",
       [=](ScriptedEngine& e) {
         e.navigationStarting(1, page, FALSE);
         e.navigationCompleted(1, FALSE, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, 404);
       },
       {"loading", "completed"}},
      {"a navigation replaced by a newer one reports nothing of its own",
       [=](ScriptedEngine& e) {
         e.navigationStarting(1, page, FALSE);
         e.navigationStarting(2, L"https://svc.test/other", TRUE);
         e.navigationCompleted(1, FALSE, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, 0);
         e.navigationCompleted(2, TRUE, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, 200);
       },
       {"loading", "loading", "completed"}},
      {"history with back only, then forward only",
       [](ScriptedEngine& e) {
         e.historyChanged(TRUE, FALSE);
         e.historyChanged(FALSE, TRUE);
       },
       {"history back,-", "history -,forward"}},
      {"a mail link clicked leaves for the desktop, and the page stays",
       [](ScriptedEngine& e) {
         EXPECT_TRUE(e.navigationStarting(3, L"mailto:team@svc.test", TRUE));
         e.navigationCompleted(3, FALSE, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, 0);
       },
       {},
       {"mailto:team@svc.test"}},
      {"a mail link without a click goes nowhere",
       [](ScriptedEngine& e) { EXPECT_TRUE(e.navigationStarting(3, L"mailto:team@svc.test", FALSE)); },
       {}},
      {"a file link goes nowhere, even clicked",
       [](ScriptedEngine& e) { EXPECT_TRUE(e.navigationStarting(3, L"file:///C:/Windows/win.ini", TRUE)); },
       {}},
      // A server chose where a redirect goes: nothing leaves for the desktop,
      // and the page the user asked for cannot be shown.
      {"a redirect of the current load to a mail address is a failed redirect",
       [=](ScriptedEngine& e) {
         e.navigationStarting(4, page, TRUE);
         EXPECT_TRUE(e.navigationStarting(4, L"mailto:team@svc.test", TRUE));
         e.navigationCompleted(4, FALSE, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, 0);
       },
       {"loading", "error WebErrorStatusRedirectFailed", "completed"},
       {}},
      {"a redirect to plain http is a failed redirect, not a page that loaded",
       [=](ScriptedEngine& e) {
         e.navigationStarting(6, page, TRUE);
         EXPECT_TRUE(e.navigationStarting(6, L"http://svc.test/clear", FALSE));
         e.navigationCompleted(6, FALSE, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, 0);
       },
       {"loading", "error WebErrorStatusRedirectFailed", "completed"},
       {}},
      {"a status newer than the table ends the load without a card",
       [=](ScriptedEngine& e) {
         e.navigationStarting(5, page, FALSE);
         e.navigationCompleted(5, FALSE, static_cast<COREWEBVIEW2_WEB_ERROR_STATUS>(19), 0);
       },
       {"loading", "completed"},
       {}},
  };
  // Every status of the SDK, by the SDK's own enumerators, against the name
  // the user reads.
  const std::pair<COREWEBVIEW2_WEB_ERROR_STATUS, const char*> statuses[] = {
      {COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, "WebErrorStatusUnknown"},
      {COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT,
       "WebErrorStatusCertificateCommonNameIsIncorrect"},
      {COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED, "WebErrorStatusCertificateExpired"},
      {COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS,
       "WebErrorStatusClientCertificateContainsErrors"},
      {COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED, "WebErrorStatusCertificateRevoked"},
      {COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID, "WebErrorStatusCertificateIsInvalid"},
      {COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE, "WebErrorStatusServerUnreachable"},
      {COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT, "WebErrorStatusTimeout"},
      {COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE,
       "WebErrorStatusErrorHTTPInvalidServerResponse"},
      {COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED, "WebErrorStatusConnectionAborted"},
      {COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET, "WebErrorStatusConnectionReset"},
      {COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED, "WebErrorStatusDisconnected"},
      {COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT, "WebErrorStatusCannotConnect"},
      {COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED, "WebErrorStatusHostNameNotResolved"},
      {COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, "WebErrorStatusOperationCanceled"},
      {COREWEBVIEW2_WEB_ERROR_STATUS_REDIRECT_FAILED, "WebErrorStatusRedirectFailed"},
      {COREWEBVIEW2_WEB_ERROR_STATUS_UNEXPECTED_ERROR, "WebErrorStatusUnexpectedError"},
      {COREWEBVIEW2_WEB_ERROR_STATUS_VALID_AUTHENTICATION_CREDENTIALS_REQUIRED,
       "WebErrorStatusValidAuthenticationCredentialsRequired"},
      {COREWEBVIEW2_WEB_ERROR_STATUS_VALID_PROXY_AUTHENTICATION_REQUIRED,
       "WebErrorStatusValidProxyAuthenticationRequired"},
  };
  for (const auto& [status, name] : statuses) {
    // A cancellation that no newer navigation claims is a stop, told once
    // the grace for such a claim has passed: after the end of the load.
    const bool stop = status == COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED;
    cases.push_back({name,
                     [=, status = status](ScriptedEngine& e) {
                       e.navigationStarting(7, page, FALSE);
                       // A response came for some (401, 407): the status decides, not the code.
                       e.navigationCompleted(7, FALSE, status, 0);
                     },
                     stop ? std::vector<std::string>{"loading", "completed", std::string("error ") + name}
                          : std::vector<std::string>{"loading", std::string("error ") + name, "completed"}});
  }
  return cases;
}

TEST_F(Backend, EveryEngineEventReachesTheContractWithItsValue) {
  ready();
  for (const auto& c : eventCases()) {
    SCOPED_TRACE(c.name);
    events.clear();
    opened.clear();
    c.script(scripted);
    loop.runUntilIdle();
    fireDelayed();
    EXPECT_EQ(events, c.expected);
    EXPECT_EQ(opened, c.opened);
  }
}

// Fault: the engine itself never gives up on a server that accepts and
// says nothing, or that sends the start of a page and then a byte now and
// then: the window kept its bar and a blank page for good.
TEST_F(Backend, TheWatchdogGivesASilentOrTricklingLoadTheTimeoutCard) {
  const wchar_t* page = L"https://svc.test/home";
  const std::vector<std::string> timeout = {"loading", "error WebErrorStatusTimeout", "completed"};
  struct Case {
    const char* name;
    std::function<void(ScriptedEngine&, UINT64)> before;  // what arrived before the watchdog's time was up
    std::vector<std::string> expected;
    bool stopped;
  };
  const Case cases[] = {
      {"no response at all", [](ScriptedEngine&, UINT64) {}, timeout, true},
      {"redirected, then no response", [](ScriptedEngine& e, UINT64 id) {
         e.navigationStarting(id, L"https://svc.test/elsewhere", FALSE);
       }, timeout, true},
      {"the page began to show, its document never finished", [](ScriptedEngine& e, UINT64 id) {
         e.contentLoading(id);
       }, timeout, true},
      {"the document arrived; its pictures may take their time", [](ScriptedEngine& e, UINT64 id) {
         e.contentLoading(id);
         e.domContentLoaded(id);
       }, {"loading"}, false},
  };
  ready();
  UINT64 id = 20;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    events.clear();
    scripted.clearCalls();
    scripted.navigationStarting(++id, page, TRUE);
    c.before(scripted, id);
    loop.runUntilIdle();
    fireDelayed();
    settle();  // the engine ends a stopped navigation as cancelled
    EXPECT_EQ(events, c.expected);
    EXPECT_EQ(countLines(scripted.calls(), "Stop"), c.stopped ? 1 : 0) << scripted.calls();
    if (!c.stopped) {
      scripted.navigationCompleted(id, TRUE, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, 200);
      loop.runUntilIdle();
      EXPECT_EQ(events, (std::vector<std::string>{"loading", "completed"}));
    }
  }
  // "Try again" after the timeout asks for the address again.
  scripted.navigationStarting(++id, L"https://svc.test/slow", TRUE);
  loop.runUntilIdle();
  fireDelayed();
  settle();
  scripted.clearCalls();
  auto again = controller->reload();
  finish(again);
  EXPECT_EQ(std::string(scripted.calls()), "Navigate https://svc.test/slow\n");
}

// Fault: after the watchdog's stop, an engine that calls what it had so far
// a success left a half page with no card.
TEST_F(Backend, AStoppedLoadTheEngineCallsASuccessIsStillATimeout) {
  ready();
  scripted.navigationStarting(30, L"https://svc.test/home", TRUE);
  scripted.contentLoading(30);
  loop.runUntilIdle();
  fireDelayed();
  ASSERT_TRUE(scripted.dropNext()) << "the engine's own cancellation, replaced by a success";
  scripted.navigationCompleted(30, TRUE, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, 200);
  loop.runUntilIdle();
  EXPECT_EQ(events, (std::vector<std::string>{"loading", "error WebErrorStatusTimeout", "completed"}));
}

// Fault: a server that closed the connection cleanly before the whole page
// had arrived left half a page, reported as loaded.
TEST_F(Backend, AMainDocumentCutShortOfItsLengthIsAFailedLoad) {
  const wchar_t* page = L"https://svc.test/report";
  struct Case {
    const char* name;
    const wchar_t* resource;  // whose response arrives
    INT64 length;             // its Content-Length, -1 for none
    const wchar_t* coding;
    INT64 body;               // what the engine then gives of it
    bool asked;               // the engine is asked for the body
    bool dropped;             // and lets go of the question unanswered
    std::vector<std::string> expected;
  };
  const std::vector<std::string> loaded = {"loading", "completed"};
  const Case cases[] = {
      {"cut short", page, 5000, nullptr, 1200, true, false,
       {"loading", "error WebErrorStatusConnectionAborted", "completed"}},
      {"whole", page, 5000, nullptr, 5000, true, false, loaded},
      {"no length promised", page, -1, nullptr, 1200, false, false, loaded},
      {"a coded body, whose length says nothing", page, 5000, L"gzip", 1200, false, false, loaded},
      {"a picture of the page cut short", L"https://svc.test/logo.png", 5000, nullptr, 1200, false, false, loaded},
      {"the engine never answers", page, 5000, nullptr, 1200, true, true, loaded},
  };
  ready();
  UINT64 id = 80;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    events.clear();
    scripted.clearCalls();
    scripted.navigationStarting(++id, page, TRUE);
    scripted.webResourceResponseReceived(c.resource, c.length, c.coding, c.body);
    scripted.navigationCompleted(id, TRUE, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, 200);
    loop.runUntilIdle();
    EXPECT_EQ(countLines(scripted.calls(), "GetContent"), c.asked ? 1 : 0);
    if (c.asked) {
      EXPECT_EQ(events, std::vector<std::string>{"loading"}) << "the end told before the check";
    }
    if (c.dropped) {
      ASSERT_TRUE(scripted.dropNext());
    }
    settle();
    EXPECT_EQ(events, c.expected);
  }
}

// Faults: a frame sent to a local file or a program's scheme loaded it, and
// the engine's own dialog asked the user whether to start a program.
TEST_F(Backend, FramesAndSchemesForTheDesktopFollowTheLinkRules) {
  struct Case {
    const char* name;
    std::function<bool(ScriptedEngine&)> raise;  // true: cancelled
    bool cancelled;
    std::vector<std::string> opened;
  };
  const Case cases[] = {
      {"a frame of the service loads", [](ScriptedEngine& e) {
         return e.frameNavigationStarting(L"https://svc.test/embed", FALSE, FALSE);
       }, false, {}},
      {"a frame's generated document loads", [](ScriptedEngine& e) {
         return e.frameNavigationStarting(L"data:text/html,hi", FALSE, FALSE);
       }, false, {}},
      {"a frame's mail link clicked leaves for the desktop", [](ScriptedEngine& e) {
         return e.frameNavigationStarting(L"mailto:a@svc.test", TRUE, FALSE);
       }, true, {"mailto:a@svc.test"}},
      {"a frame's plain http link clicked goes to the browser", [](ScriptedEngine& e) {
         return e.frameNavigationStarting(L"http://svc.test/clear", TRUE, FALSE);
       }, true, {"http://svc.test/clear"}},
      {"a frame's mail address without a click goes nowhere", [](ScriptedEngine& e) {
         return e.frameNavigationStarting(L"mailto:a@svc.test", FALSE, FALSE);
       }, true, {}},
      {"a frame redirected to a mail address goes nowhere", [](ScriptedEngine& e) {
         return e.frameNavigationStarting(L"mailto:a@svc.test", TRUE, TRUE);
       }, true, {}},
      {"a frame sent to a local file goes nowhere", [](ScriptedEngine& e) {
         return e.frameNavigationStarting(L"file:///C:/Windows/win.ini", TRUE, FALSE);
       }, true, {}},
      {"a scheme clicked leaves through the client, not the engine's dialog", [](ScriptedEngine& e) {
         return e.launchingExternalUriScheme(L"tel:+15550100", TRUE);
       }, true, {"tel:+15550100"}},
      {"a scheme without a click goes nowhere", [](ScriptedEngine& e) {
         return e.launchingExternalUriScheme(L"mailto:a@svc.test", FALSE);
       }, true, {}},
      {"a program's scheme goes nowhere, even clicked", [](ScriptedEngine& e) {
         return e.launchingExternalUriScheme(L"ms-settings:privacy", TRUE);
       }, true, {}},
  };
  ready();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    opened.clear();
    events.clear();
    EXPECT_EQ(c.raise(scripted), c.cancelled);
    EXPECT_TRUE(opened.empty()) << "handed to the shell inside the engine's event";
    loop.runUntilIdle();
    EXPECT_EQ(opened, c.opened);
    EXPECT_TRUE(events.empty()) << "a frame is no load of the page's";
  }
}

// Fault: "Try again" loaded what a server had redirected the failed load to;
// a javascript: address would run in the page still shown.
TEST_F(Backend, TryAgainAsksForWhatTheFailedLoadWasAskedFor) {
  struct Case {
    const char* name;
    std::function<void(ScriptedEngine&)> script;
    std::string reload;
  };
  const Case cases[] = {
      {"a redirect to javascript: refused",
       [](ScriptedEngine& e) {
         e.navigationStarting(11, L"https://other.test/go", TRUE);
         EXPECT_TRUE(e.navigationStarting(11, L"javascript:document.title='x'", TRUE));
         e.navigationCompleted(11, FALSE, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, 0);
       },
       "Navigate https://other.test/go"},
      {"a redirect to another server that then fails",
       [](ScriptedEngine& e) {
         e.navigationStarting(12, L"https://other.test/go", TRUE);
         e.navigationStarting(12, L"https://third.test/landing", TRUE);
         e.navigationCompleted(12, FALSE, COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT, 0);
       },
       "Navigate https://other.test/go"},
      {"a page that loaded", [](ScriptedEngine& e) {
         e.navigationStarting(13, L"https://other.test/go", TRUE);
         e.navigationCompleted(13, TRUE, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, 200);
       },
       "Reload"},
  };
  ready();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.script(scripted);
    loop.runUntilIdle();
    scripted.clearCalls();
    auto again = controller->reload();
    finish(again);
    EXPECT_EQ(std::string(scripted.calls()), c.reload + "\n");
  }
}

// ------------------------------------------------------------------ downloads

struct Downloads : Backend {
  std::vector<Download> told;
  std::vector<DownloadApproval> asked;
  std::vector<async::Completer<bool>> prompts;  // "Save this file?" still open

  void ready() {
    Backend::ready();
    subscriptions.push_back(controller->subscribeDownloads([this](Download d) { told.push_back(d); }));
    controller->setDownloadApprovalHandler([this](DownloadApproval request) -> async::Task<bool> {
      asked.push_back(request);
      auto [future, completer] = async::makeCompleter<bool>();
      prompts.push_back(std::move(completer));
      co_return co_await future;
    });
  }
  // The page's link to a file, clicked or not; the engine then starts the download.
  int download(UINT64 id, BOOL clicked, const wchar_t* name, INT64 total) {
    const std::wstring address = std::wstring(L"https://svc.test/files/") + name;
    scripted.navigationStarting(id, address.c_str(), clicked);
    const int ticket =
        scripted.downloadStarting(address.c_str(), (std::wstring(L"C:\\Elsewhere\\") + name).c_str(), total);
    scripted.navigationCompleted(id, FALSE, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, 0);
    loop.runUntilIdle();
    return ticket;
  }
  std::filesystem::path saved(int ticket) const { return scripted.download(ticket).resultFilePath; }
};

// Faults: the engine's own bubble over the window, a file saved where the
// engine liked or over one already there, the load that became a download
// reported as failed, news of it never reaching the snackbar.
TEST_F(Downloads, AClickedDownloadGoesToTheDownloadsFolderUnderANewNameAndIsTold) {
  ready();
  const int first = download(40, TRUE, L"report.pdf", 2048);
  const int second = download(41, TRUE, L"report.pdf", 2048);
  for (int ticket : {first, second}) {
    const auto outcome = scripted.download(ticket);
    EXPECT_EQ(outcome.handled, TRUE) << "the engine's own download bubble";
    EXPECT_EQ(outcome.cancelled, FALSE);
    EXPECT_EQ(outcome.deferralsTaken, 0) << "asked about a download the user clicked for";
    EXPECT_EQ(saved(ticket).parent_path(), downloads);
  }
  EXPECT_EQ(saved(first).filename(), "report.pdf");
  EXPECT_EQ(saved(second).filename(), "report (1).pdf");
  EXPECT_EQ(events, (std::vector<std::string>{"loading", "completed", "loading", "completed"}))
      << "a load that became a download failed at nothing";
  EXPECT_TRUE(asked.empty());

  told.clear();
  scripted.downloadEnded(first, COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED, COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE,
                         2048);
  loop.runUntilIdle();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].state, DownloadState::finished);
  EXPECT_EQ(told[0].fileName, "report.pdf");
  EXPECT_TRUE(told[0].canOpen);
  EXPECT_EQ(told[0].receivedBytes, 2048u);
  EXPECT_EQ(std::filesystem::file_size(saved(first)), 2048u);
  EXPECT_EQ(scripted.download(first).handlers, 0) << "the finished download's events were kept";

  for (auto target : {DownloadTarget::file, DownloadTarget::folder}) {
    auto open = controller->openDownload(told[0].id, target);
    finish(open);
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"file report.pdf", "folder report.pdf"}));
}

// Faults: a failed or cut-short download told as finished, its partial file
// left behind, or a program offered to be opened.
TEST_F(Downloads, WhatBecomesOfADownloadIsToldAndOnlyAWholeFileIsKept) {
  struct Case {
    const char* name;
    const wchar_t* file;
    COREWEBVIEW2_DOWNLOAD_STATE state;
    COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason;
    INT64 total;
    INT64 received;
    DownloadState told;
    bool kept;
    std::vector<std::string> shown;  // after asking for the file, then its folder
  };
  const Case cases[] = {
      {"the network failed", L"a.pdf", COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED,
       COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_FAILED, 2048, 700, DownloadState::failed, false, {}},
      {"the disk was full", L"b.pdf", COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED,
       COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_NO_SPACE, 2048, 100, DownloadState::failed, false, {}},
      {"complete, but less than the server promised", L"c.pdf", COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED,
       COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE, 2048, 1000, DownloadState::failed, false, {}},
      {"complete, with no size promised", L"d.txt", COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED,
       COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE, -1, 10, DownloadState::finished, true,
       {"file d.txt", "folder d.txt"}},
      {"a program is only shown in its folder", L"setup.exe", COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED,
       COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE, 64, 64, DownloadState::finished, true, {"folder setup.exe"}},
  };
  ready();
  UINT64 id = 50;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int ticket = download(++id, TRUE, c.file, c.total);
    ASSERT_TRUE(std::filesystem::exists(saved(ticket)));
    told.clear();
    shown.clear();
    scripted.downloadEnded(ticket, c.state, c.reason, c.received);
    loop.runUntilIdle();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].state, c.told);
    EXPECT_EQ(std::filesystem::exists(saved(ticket)), c.kept);
    for (auto target : {DownloadTarget::file, DownloadTarget::folder}) {
      auto open = controller->openDownload(told[0].id, target);
      finish(open);
    }
    EXPECT_EQ(shown, c.shown);
  }
}

// Fault: a page saved files into the user's Downloads folder with no click
// of the user's, one after another.
TEST_F(Downloads, ADownloadNobodyClickedForIsSavedOnlyAfterTheUserAgrees) {
  ready();
  // The page shown, which a script of its own had opened.
  scripted.navigationStarting(59, L"https://svc.test/app", FALSE);
  scripted.navigationCompleted(59, TRUE, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, 200);
  // Not the user's: a script's navigation, long after any click.
  const int agreed = download(60, FALSE, L"statement.pdf", 10);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].fileName, "statement.pdf");
  EXPECT_EQ(asked[0].site, "svc.test");
  EXPECT_EQ(scripted.download(agreed).deferralsTaken, 1);
  EXPECT_EQ(scripted.download(agreed).deferralsCompleted, 0) << "answered before the user did";
  EXPECT_EQ(saved(agreed).parent_path(), "C:\\Elsewhere") << "saved before the user agreed";
  prompts[0].complete(true);
  loop.runUntilIdle();
  EXPECT_EQ(scripted.download(agreed).deferralsCompleted, 1);
  EXPECT_EQ(saved(agreed).parent_path(), downloads);
  EXPECT_EQ(scripted.download(agreed).cancelled, FALSE);

  const int refused = download(61, FALSE, L"again.pdf", 10);
  ASSERT_EQ(asked.size(), 2u);
  prompts[1].complete(false);
  loop.runUntilIdle();
  EXPECT_EQ(scripted.download(refused).cancelled, TRUE);
  EXPECT_EQ(scripted.download(refused).deferralsCompleted, 1);

  // The same page again, with no click since: refused without a prompt.
  const int quiet = download(62, FALSE, L"third.pdf", 10);
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_EQ(scripted.download(quiet).cancelled, TRUE);
  EXPECT_FALSE(std::filesystem::exists(downloads / "again.pdf"));
  EXPECT_FALSE(std::filesystem::exists(downloads / "third.pdf"));
}

// Fault: a download outlived the workspace, writing on into the folder.
TEST_F(Downloads, ReleaseEndsARunningDownloadAndRemovesItsPart) {
  ready();
  const int running = download(70, TRUE, L"big.iso", 1 << 20);
  scripted.downloadProgress(running, 4096);
  ASSERT_TRUE(std::filesystem::exists(saved(running)));
  auto released = controller->release();
  finish(released);
  EXPECT_EQ(scripted.download(running).operationCancels, 1);
  EXPECT_EQ(scripted.download(running).handlers, 0);
  EXPECT_FALSE(std::filesystem::exists(saved(running)));
}

// ------------------------------------------------------------------ lost processes

// Fault: a dead renderer left the engine's own error page, and a page that
// kept taking its renderer down was reloaded for ever.
TEST_F(Backend, ADeadRendererIsReloadedOnceThenTheCardShows) {
  ready();
  scripted.navigationStarting(1, L"https://svc.test/home", TRUE);
  scripted.navigationCompleted(1, TRUE, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, 200);
  loop.runUntilIdle();
  events.clear();
  scripted.clearCalls();
  // A frame's own renderer and the engine's helpers: the page itself lives on.
  for (auto kind : {COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED,
                    COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED,
                    COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED}) {
    scripted.processFailed(kind);
  }
  loop.runUntilIdle();
  EXPECT_EQ(std::string(scripted.calls()), "");
  EXPECT_TRUE(events.empty());

  scripted.processFailed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
  EXPECT_EQ(std::string(scripted.calls()), "") << "reloaded inside the engine's event";
  loop.runUntilIdle();
  EXPECT_EQ(std::string(scripted.calls()), "Reload\n");
  EXPECT_TRUE(events.empty());

  // A hang soon after counts as the same page failing again.
  scripted.clearCalls();
  scripted.processFailed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
  loop.runUntilIdle();
  EXPECT_EQ(std::string(scripted.calls()), "");
  EXPECT_EQ(events, (std::vector<std::string>{"error WebErrorStatusUnexpectedError"}));
}

// Fault: the engine's Reload with no page shown loads nothing, and the window stayed blank.
TEST_F(Backend, AFirstLoadThatTookItsRendererDownIsAskedForAgain) {
  ready();
  scripted.navigationStarting(1, L"https://svc.test/login", FALSE);
  scripted.processFailed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
  loop.runUntilIdle();
  EXPECT_EQ(std::string(scripted.calls()), "Navigate https://svc.test/login\n");
  // The dead load's bar goes, and its watchdog with it.
  EXPECT_EQ(events, (std::vector<std::string>{"loading", "completed"}));
  EXPECT_TRUE(delayed->empty());
}

// Fault: with the browser process gone the view never painted or answered again.
TEST_F(Backend, ALostBrowserProcessGetsANewViewShowingThePageAgain) {
  ready();
  auto background = controller->setBackgroundColor(0xFF102030);
  finish(background);
  scripted.navigationStarting(1, L"https://svc.test/home", TRUE);
  scripted.navigationCompleted(1, TRUE, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, 200);
  loop.runUntilIdle();
  scripted.clearCalls();
  events.clear();

  scripted.processFailed(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
  settle();
  const std::string calls = scripted.calls();
  const auto closed = calls.find("Close\n");
  const auto created = calls.find("CreateEnvironment");
  const auto navigated = calls.find("Navigate https://svc.test/home\n");
  ASSERT_NE(closed, std::string::npos) << calls;
  ASSERT_NE(created, std::string::npos) << calls;
  ASSERT_NE(navigated, std::string::npos) << calls;
  EXPECT_LT(closed, created);
  EXPECT_LT(created, navigated);
  EXPECT_NE(calls.find("Background FF102030"), std::string::npos) << "the new view has the old one's colour";
  EXPECT_TRUE(events.empty());
  for (int event = 0; event < ScriptedEngine::kEventCount; ++event) {
    // Find's events are subscribed to at the first search, which the new view has not had.
    const bool find = event == static_cast<int>(Event::findMatchCountChanged) ||
                      event == static_cast<int>(Event::findActiveMatchIndexChanged);
    EXPECT_EQ(scripted.handlers(static_cast<Event>(event)), find ? 0 : 1) << "event " << event;
  }
  // The new view goes on as the old one did: a second loss soon after is the card.
  scripted.processFailed(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
  settle();
  EXPECT_EQ(events, (std::vector<std::string>{"error WebErrorStatusUnexpectedError"}));
}

TEST_F(Backend, AViewMadeForALostOneAfterReleaseIsClosedAtOnce) {
  ready();
  scripted.processFailed(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
  loop.runUntilIdle();  // the old view is closed, the new one is being made
  auto released = controller->release();
  finish(released);
  const std::string calls = scripted.calls();
  EXPECT_EQ(calls.substr(calls.rfind("Close\n")), "Close\n") << "the new view stayed: " << calls;
  EXPECT_EQ(calls.find("Navigate"), std::string::npos) << calls;
  for (int event = 0; event < ScriptedEngine::kEventCount; ++event) {
    EXPECT_EQ(scripted.handlers(static_cast<Event>(event)), 0) << "event " << event;
  }
}

// ------------------------------------------------------------------ operations

TEST_F(Backend, TheViewIsMadeInTheHostWindowWithTheClientsProfile) {
  ready();
  EXPECT_STREQ(scripted.userDataFolder(), L"C:\\Profile\\Velorin Duvoru\\User Data");
  EXPECT_EQ(scripted.parentWindow(), hostWindow());
  // Once the view exists, each change reaches it alone.
  hosted().setVisible(false);
  hosted().setBounds(RECT{0, 0, 1024, 700});
  hosted().parentWindowMoved();
  EXPECT_EQ(std::string(scripted.calls()), "Visible 0\nBounds 0 0 1024 700\nParentMoved\n");
}

TEST_F(Backend, PlacementSetBeforeTheViewIsAppliedWhenItExists) {
  hosted().setBounds(RECT{10, 20, 810, 620});
  hosted().setRasterizationScale(1.25);
  subscribe();
  auto started = controller->initialize();
  finish(started);
  const std::string calls = scripted.calls();
  EXPECT_EQ(countLines(calls, "Bounds 10 20 810 620"), 1) << calls;
  EXPECT_EQ(countLines(calls, "Visible 1"), 1) << calls;
  // The host's scale alone: the engine must not follow the monitor by itself.
  EXPECT_EQ(countLines(calls, "DetectScaleChanges 0"), 1) << calls;
  EXPECT_EQ(countLines(calls, "Scale 1.25"), 1) << calls;
}

TEST_F(Backend, OperationsReachTheEngine) {
  ready();
  auto colour = controller->setBackgroundColor(0xFFF7FAFC);
  finish(colour);
  auto load = controller->loadUrl(kServicePage);
  EXPECT_FALSE(load.done()) << "completes on a later turn, never inside the call";
  finish(load);
  auto again = controller->reload();
  finish(again);
  auto back = controller->goBack();
  finish(back);
  EXPECT_EQ(std::string(scripted.calls()),
            "Background FFF7FAFC\nNavigate https://svc.test/login\nReload\nGoBack\n");
}

TEST_F(Backend, RefusedOperationsFailWithAPlatformError) {
  ready();
  struct Case {
    const char* name;
    std::function<async::Task<void>()> call;
    const char* code;
  };
  const Case cases[] = {
      // The runtime takes only opaque or fully transparent background colours.
      {"half-transparent background", [&] { return controller->setBackgroundColor(0x80F7FAFC); },
       "BackgroundColorFailed"},
      {"empty address", [&] { return controller->loadUrl(""); }, "NavigationFailed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto task = c.call();
    settle();
    ASSERT_TRUE(task.done());
    try {
      task.result();
      ADD_FAILURE() << "expected a platform error";
    } catch (const async::PlatformError& error) {
      EXPECT_EQ(error.code(), c.code);
      EXPECT_TRUE(error.message().has_value());
    }
  }
}

// ------------------------------------------------------------------ pop-ups

TEST_F(Backend, NewWindowRequestsFollowThePolicyAndTheLinkRules) {
  struct Case {
    const char* name;
    PopupWindowPolicy policy;
    const wchar_t* uri;
    BOOL gesture;
    bool handled;
    std::string calls;
    std::vector<std::string> opened;
  };
  const Case cases[] = {
      {"same window: a page opens in the view", PopupWindowPolicy::sameWindow, L"https://svc.test/report", TRUE, true,
       "Navigate https://svc.test/report\n", {}},
      {"same window: also from a script", PopupWindowPolicy::sameWindow, L"https://other.test/", FALSE, true,
       "Navigate https://other.test/\n", {}},
      {"same window: an empty window loads nothing", PopupWindowPolicy::sameWindow, L"", TRUE, true, "", {}},
      {"same window: about:blank loads nothing", PopupWindowPolicy::sameWindow, L"about:blank", TRUE, true, "", {}},
      {"same window: a mail address leaves after a click", PopupWindowPolicy::sameWindow, L"mailto:a@svc.test", TRUE,
       true, "", {"mailto:a@svc.test"}},
      {"same window: a mail address without a click goes nowhere", PopupWindowPolicy::sameWindow,
       L"mailto:a@svc.test", FALSE, true, "", {}},
      {"same window: a local file goes nowhere", PopupWindowPolicy::sameWindow, L"file:///C:/x.exe", TRUE, true, "",
       {}},
      {"deny: nothing opens", PopupWindowPolicy::deny, L"https://svc.test/report", TRUE, true, "", {}},
      {"allow: the engine's own window", PopupWindowPolicy::allow, L"https://svc.test/report", TRUE, false, "", {}},
  };
  ready();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto policy = controller->setPopupWindowPolicy(c.policy);
    finish(policy);
    scripted.clearCalls();
    opened.clear();
    EXPECT_EQ(scripted.newWindowRequested(c.uri, c.gesture), c.handled);
    loop.runUntilIdle();
    EXPECT_EQ(std::string(scripted.calls()), c.calls);
    EXPECT_EQ(opened, c.opened);
  }
}

// ------------------------------------------------------------------ permissions

struct PermissionCall {
  std::string address;
  PermissionKind kind;
  bool userInitiated;
};

struct Permissions : Backend {
  std::vector<PermissionCall> asked;
  std::vector<async::Completer<PermissionDecision>> open;  // requests waiting for the user
  std::optional<PermissionDecision> answerAtOnce;

  // Requests come from a page of the service that has loaded.
  void ready() {
    Backend::ready();
    showPage(L"https://svc.test/app");
  }
  void showPage(const wchar_t* address) {
    static UINT64 id = 500;
    ++id;
    scripted.navigationStarting(id, address, TRUE);
    scripted.navigationCompleted(id, TRUE, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, 200);
    loop.runUntilIdle();
    events.clear();
    scripted.clearCalls();
  }

  void registerHandler() {
    controller->setPermissionHandler(
        [this](std::string address, PermissionKind kind, bool userInitiated) -> async::Task<PermissionDecision> {
          asked.push_back({address, kind, userInitiated});
          if (answerAtOnce) co_return *answerAtOnce;
          auto [future, completer] = async::makeCompleter<PermissionDecision>();
          open.push_back(std::move(completer));
          co_return co_await future;
        });
  }
};

// Fault: the frame that asks was compared with the start address, so a
// frame of the service inside another site's page spoke for the service.
TEST_F(Permissions, TheFrameThatAsksIsJudgedAgainstTheCommittedPage) {
  Backend::ready();
  registerHandler();
  answerAtOnce = PermissionDecision::allow;
  const auto ask = [this](const wchar_t* frame) {
    asked.clear();
    const int ticket = scripted.permissionRequested(frame, COREWEBVIEW2_PERMISSION_KIND_MICROPHONE, TRUE);
    loop.runUntilIdle();
    return std::make_pair(asked.empty() ? std::string("not asked") : asked[0].address,
                          scripted.permission(ticket).state);
  };
  const auto refused = std::make_pair(std::string("not asked"), COREWEBVIEW2_PERMISSION_STATE_DENY);
  EXPECT_EQ(ask(L"https://svc.test"), refused) << "before any page";
  showPage(L"https://svc.test/app");
  EXPECT_EQ(ask(L"https://svc.test"), std::make_pair(std::string("https://svc.test/app"),
                                                     COREWEBVIEW2_PERMISSION_STATE_ALLOW));
  EXPECT_EQ(ask(L"https://ads.test"), refused) << "a frame of another site";
  // A link to another site is under way: the page shown still asks.
  scripted.navigationStarting(600, L"https://other.test/", TRUE);
  EXPECT_EQ(ask(L"https://svc.test"), std::make_pair(std::string("https://svc.test/app"),
                                                     COREWEBVIEW2_PERMISSION_STATE_ALLOW));
  scripted.navigationCompleted(600, TRUE, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, 200);
  loop.runUntilIdle();
  EXPECT_EQ(ask(L"https://svc.test"), refused) << "the service's frame inside another site's page";
  EXPECT_EQ(ask(L"https://other.test"), std::make_pair(std::string("https://other.test/"),
                                                       COREWEBVIEW2_PERMISSION_STATE_ALLOW))
      << "that site's own request speaks for it, and the workspace judges it so";
}

// Faults: an answer the engine writes into the profile and gives again by
// itself, later or after a restart; a request the contract turns away left
// to the engine's own prompt.
TEST_F(Permissions, RequestsReachTheHandlerAndTheAnswerReachesTheEngineForThisRequestOnly) {
  using State = COREWEBVIEW2_PERMISSION_STATE;
  struct Case {
    const char* name;
    const wchar_t* uri;  // null: the engine does not give it
    COREWEBVIEW2_PERMISSION_KIND kind;
    BOOL gesture;
    std::optional<PermissionDecision> decision;  // no value: the handler is not called
    std::optional<PermissionKind> contractKind;
    State state;
    int deferrals;  // a request answered later is held through one deferral
  };
  const wchar_t* service = L"https://svc.test";
  const Case cases[] = {
      {"microphone after a click, allowed", service, COREWEBVIEW2_PERMISSION_KIND_MICROPHONE, TRUE,
       PermissionDecision::allow, PermissionKind::microphone, COREWEBVIEW2_PERMISSION_STATE_ALLOW, 1},
      {"camera from a timer, denied", service, COREWEBVIEW2_PERMISSION_KIND_CAMERA, FALSE, PermissionDecision::deny,
       PermissionKind::camera, COREWEBVIEW2_PERMISSION_STATE_DENY, 1},
      {"a kind the engine does not name", service, COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION, TRUE,
       PermissionDecision::deny, PermissionKind::unknown, COREWEBVIEW2_PERMISSION_STATE_DENY, 1},
      {"clipboard, the last kind of the table", service, COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ, TRUE,
       PermissionDecision::allow, PermissionKind::clipboardRead, COREWEBVIEW2_PERMISSION_STATE_ALLOW, 1},
      {"a later kind of the SDK: refused without a prompt", service,
       COREWEBVIEW2_PERMISSION_KIND_MULTIPLE_AUTOMATIC_DOWNLOADS, TRUE, std::nullopt, std::nullopt,
       COREWEBVIEW2_PERMISSION_STATE_DENY, 0},
      {"window management, later still", service, COREWEBVIEW2_PERMISSION_KIND_WINDOW_MANAGEMENT, TRUE, std::nullopt,
       std::nullopt, COREWEBVIEW2_PERMISSION_STATE_DENY, 0},
      {"an address the engine cannot give: refused without a prompt", nullptr,
       COREWEBVIEW2_PERMISSION_KIND_MICROPHONE, TRUE, std::nullopt, std::nullopt, COREWEBVIEW2_PERMISSION_STATE_DENY,
       0},
  };
  ready();
  registerHandler();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    asked.clear();
    open.clear();
    const int ticket = scripted.permissionRequested(c.uri, c.kind, c.gesture);
    loop.runUntilIdle();
    if (!c.decision) {
      EXPECT_TRUE(asked.empty());
    } else {
      ASSERT_EQ(asked.size(), 1u);
      EXPECT_EQ(asked[0].address, "https://svc.test/app") << "the committed page asks";
      EXPECT_EQ(asked[0].kind, *c.contractKind);
      EXPECT_EQ(asked[0].userInitiated, c.gesture != FALSE) << "the engine's own flag";
      ASSERT_EQ(open.size(), 1u);
      EXPECT_EQ(scripted.permission(ticket).deferralsCompleted, 0) << "open while the user decides";
      open[0].complete(*c.decision);
      loop.runUntilIdle();
    }
    const auto outcome = scripted.permission(ticket);
    EXPECT_EQ(outcome.state, c.state);
    EXPECT_EQ(outcome.savesInProfile, FALSE) << "the answer would be kept in the profile";
    EXPECT_EQ(outcome.deferralsTaken, c.deferrals);
    EXPECT_EQ(outcome.deferralsCompleted, c.deferrals);
  }
}

TEST_F(Permissions, ARequestAnsweredAtOnceNeedsNoDeferral) {
  // Also the case of a request before the surface registered its handler:
  // refused, not left to the engine's own prompt.
  ready();
  const int unhandled = scripted.permissionRequested(L"https://svc.test", COREWEBVIEW2_PERMISSION_KIND_CAMERA, TRUE);
  EXPECT_EQ(scripted.permission(unhandled).state, COREWEBVIEW2_PERMISSION_STATE_DENY);
  EXPECT_EQ(scripted.permission(unhandled).savesInProfile, FALSE);
  EXPECT_EQ(scripted.permission(unhandled).deferralsTaken, 0);

  answerAtOnce = PermissionDecision::deny;
  registerHandler();
  const int denied = scripted.permissionRequested(L"https://svc.test", COREWEBVIEW2_PERMISSION_KIND_CAMERA, FALSE);
  EXPECT_EQ(scripted.permission(denied).state, COREWEBVIEW2_PERMISSION_STATE_DENY);
  EXPECT_EQ(scripted.permission(denied).deferralsTaken, 0);
}

// Fault: a request left open when the view goes, or answered twice when the
// prompt closes after it.
TEST_F(Permissions, HeldRequestsAreDeniedAtReleaseAndCompletedExactlyOnce) {
  ready();
  registerHandler();
  const int first = scripted.permissionRequested(L"https://svc.test", COREWEBVIEW2_PERMISSION_KIND_MICROPHONE, TRUE);
  const int second = scripted.permissionRequested(L"https://svc.test", COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION, TRUE);
  loop.runUntilIdle();
  ASSERT_EQ(open.size(), 2u);

  auto released = controller->release();
  finish(released);
  for (int ticket : {first, second}) {
    EXPECT_EQ(scripted.permission(ticket).state, COREWEBVIEW2_PERMISSION_STATE_DENY);
    EXPECT_EQ(scripted.permission(ticket).deferralsCompleted, 1);
  }

  // The prompts close afterwards with the user's choice: too late.
  for (auto& request : open) request.complete(PermissionDecision::allow);
  settle();
  for (int ticket : {first, second}) {
    EXPECT_EQ(scripted.permission(ticket).state, COREWEBVIEW2_PERMISSION_STATE_DENY);
    EXPECT_EQ(scripted.permission(ticket).deferralsCompleted, 1);
  }
}

// ------------------------------------------------------------------ release

TEST_F(Backend, ReleaseRemovesEveryTokenAndClosesTheControllerOnce) {
  ready();
  // Find's events are subscribed to at the first search: a runtime without
  // find still makes a view.
  auto search = controller->find("ledger");
  finish(search);
  scripted.clearCalls();
  for (int event = 0; event < ScriptedEngine::kEventCount; ++event) {
    EXPECT_EQ(scripted.handlers(static_cast<Event>(event)), 1) << "event " << event;
  }
  auto released = controller->release();
  finish(released);
  auto again = controller->release();
  finish(again);
  for (int event = 0; event < ScriptedEngine::kEventCount; ++event) {
    EXPECT_EQ(scripted.handlers(static_cast<Event>(event)), 0) << "event " << event;
  }
  EXPECT_EQ(scripted.badRemovals(), 0);
  EXPECT_EQ(std::string(scripted.calls()), "Close\n");
}

// Fault: an event already on its way from the engine's process reaching a
// workspace that has gone.
TEST_F(Backend, EventsAfterReleaseAreIgnored) {
  ready();
  bool asked = false;
  controller->setPermissionHandler([&](std::string, PermissionKind, bool) -> async::Task<PermissionDecision> {
    asked = true;
    co_return PermissionDecision::allow;
  });
  scripted.deliverAfterRemoval(true);
  auto released = controller->release();
  finish(released);
  scripted.clearCalls();

  EXPECT_FALSE(scripted.navigationStarting(9, L"mailto:a@svc.test", TRUE));
  scripted.navigationCompleted(9, FALSE, COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT, 0);
  scripted.historyChanged(TRUE, TRUE);
  const int ticket = scripted.permissionRequested(L"https://svc.test", COREWEBVIEW2_PERMISSION_KIND_CAMERA, TRUE);
  EXPECT_FALSE(scripted.newWindowRequested(L"https://svc.test/x", TRUE));
  scripted.processFailed(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
  bool offered = false;
  controller->setPageKeyHandler([&](const PageKey&) { return offered = true; });
  bool focusLeft = false;
  subscriptions.push_back(controller->subscribePageFocusLeft([&](FocusDirection) { focusLeft = true; }));
  EXPECT_FALSE(scripted.acceleratorKeyPressed(keyDown(VK_F5)));
  EXPECT_FALSE(scripted.moveFocusRequested(COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT));
  settle();

  EXPECT_FALSE(offered);
  EXPECT_FALSE(focusLeft);
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(opened.empty());
  EXPECT_FALSE(asked);
  EXPECT_EQ(scripted.permission(ticket).deferralsTaken, 0);
  EXPECT_EQ(std::string(scripted.calls()), "");
}

TEST_F(Backend, ReleaseDuringCreationWaitsAndThenClosesTheNewView) {
  subscribe();
  auto started = controller->initialize();
  loop.runUntilIdle();
  auto released = controller->release();
  EXPECT_FALSE(released.done());
  settle();
  ASSERT_TRUE(started.done());
  ASSERT_TRUE(released.done());
  started.result();
  EXPECT_EQ(countLines(scripted.calls(), "Close"), 1);
  EXPECT_EQ(scripted.handlers(Event::navigationCompleted), 0);
}

// ------------------------------------------------------------------ creation

TEST_F(Backend, EveryFailedCreationStepFailsInitialiseAndLeaksNothing) {
  struct Case {
    const char* name;
    Step step;
    HRESULT result;
    const char* code;
    bool closes;  // a controller was made, and must be closed again
  };
  const Case cases[] = {
      {"the environment call", Step::environmentCall, E_ACCESSDENIED, "EnvironmentFailed", false},
      {"the environment's answer", Step::environmentResult, E_FAIL, "EnvironmentFailed", false},
      {"an environment answer with no environment", Step::environmentResult, S_OK, "EnvironmentFailed", false},
      {"the runtime gone since the version query", Step::environmentCall, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
       "RuntimeMissing", false},
      {"the controller call", Step::controllerCall, E_INVALIDARG, "ControllerFailed", false},
      {"the controller's answer", Step::controllerResult, E_ABORT, "ControllerFailed", false},
      {"a controller answer with no controller", Step::controllerResult, S_OK, "ControllerFailed", false},
      {"the web view of the controller", Step::webView, E_UNEXPECTED, "ControllerFailed", true},
      {"the view's settings", Step::settings, E_UNEXPECTED, "ControllerFailed", true},
      {"the profile's saved permissions", Step::permissionSettings, E_ACCESSDENIED, "ControllerFailed", true},
      {"forgetting a saved permission", Step::permissionReset, E_FAIL, "ControllerFailed", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scripted.reset();
    scripted.savePermission(COREWEBVIEW2_PERMISSION_KIND_CAMERA, L"https://svc.test", COREWEBVIEW2_PERMISSION_STATE_ALLOW);
    scripted.failAt(c.step, c.result);
    auto owner = WebViewController::create(platform->createEngine());
    auto started = owner->initialize();
    settle();
    ASSERT_TRUE(started.done());
    try {
      started.result();
      ADD_FAILURE() << "expected a platform error";
    } catch (const async::PlatformError& error) {
      EXPECT_EQ(error.code(), c.code);
      ASSERT_TRUE(error.message().has_value());
      if (std::string(c.code) == "RuntimeMissing") {
        EXPECT_EQ(*error.message(), kWebView2MissingMessage);
      }
    }
    EXPECT_FALSE(owner->isInitialized());
    EXPECT_EQ(countLines(scripted.calls(), "Close"), c.closes ? 1 : 0);
    for (int event = 0; event < ScriptedEngine::kEventCount; ++event) {
      EXPECT_EQ(scripted.handlers(static_cast<Event>(event)), 0);
    }
    auto released = owner->release();
    finish(released);
    owner.reset();
    scripted.reset();
    EXPECT_EQ(scripted.liveObjects(), 0);
  }
}

// Fault: a coroutine waiting for ever on a creation whose answer never comes.
TEST_F(Backend, AnEngineThatDropsItsAnswerFailsInitialise) {
  auto started = controller->initialize();
  ASSERT_TRUE(scripted.dropNext());
  settle();
  ASSERT_TRUE(started.done());
  EXPECT_THROW(started.result(), async::PlatformError);
}

TEST_F(Backend, OverlappingInitialisesMakeOneView) {
  auto first = controller->initialize();
  auto second = controller->initialize();
  settle();
  ASSERT_TRUE(first.done() && second.done());
  first.result();
  second.result();
  EXPECT_EQ(countLines(scripted.calls(), "CreateEnvironment"), 1);
  EXPECT_EQ(scripted.handlers(Event::navigationStarting), 1);
}

// ------------------------------------------------------------------ what the client sets

// Fault: the loader started with no options of ours, so the engine took the
// machine's language for the page and the service, and accepted any
// runtime, also one that lacks what the rest of this backend relies on.
TEST_F(Backend, TheEnvironmentIsMadeWithTheClientsOwnOptions) {
  subscribe();
  auto started = controller->initialize();
  finish(started);
  const std::string calls = scripted.calls();
  for (const char* line : {"Option Language en-US", "Option AdditionalBrowserArguments --accept-lang=en-US",
                           "Option AllowSingleSignOnUsingOSPrimaryAccount 0"}) {
    EXPECT_EQ(countLines(calls, line), 1) << line << "\n" << calls;
  }
  const auto target = linesStartingWith(calls, "Option TargetCompatibleBrowserVersion ");
  ASSERT_EQ(target.size(), 1u) << calls;
  // A runtime version (major.minor.build.patch), not empty, not a failed read.
  EXPECT_EQ(std::count(target[0].begin(), target[0].end(), '.'), 3) << target[0];
}

// Fault: WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS=--remote-debugging-port=9222
// in the user's environment opened a port from which any local program
// could read and drive the signed-in page; the other variables switch the
// browser, its profile or its channel, or wait for a script debugger.
// The list is written out here, not taken from the code under test.
TEST_F(Backend, TheEnginesVariablesAreGoneBeforeTheLoaderStarts) {
  const std::vector<std::wstring> all = {
      L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER",
      L"WEBVIEW2_USER_DATA_FOLDER",            L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE",
      L"WEBVIEW2_PIPE_FOR_SCRIPT_DEBUGGER",    L"WEBVIEW2_WAIT_FOR_SCRIPT_DEBUGGER",
      L"WEBVIEW2_CHANNEL_SEARCH_KIND",         L"WEBVIEW2_RELEASE_CHANNELS"};
  struct Case {
    const char* name;
    std::vector<std::pair<std::wstring, std::wstring>> set;
  };
  std::vector<Case> cases = {
      {"a debugging port", {{L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", L"--remote-debugging-port=9222"}}},
      {"set but empty", {{L"WEBVIEW2_WAIT_FOR_SCRIPT_DEBUGGER", L""}}},
      {"none", {}},
  };
  Case every{"all of them", {}};
  for (const auto& name : all) every.set.emplace_back(name, L"1");
  cases.push_back(every);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [name, value] : c.set) SetEnvironmentVariableW(name.c_str(), value.c_str());
    // A proxy is the user's to set, as on Linux.
    SetEnvironmentVariableW(L"HTTPS_PROXY", L"http://proxy.test:3128");
    scripted.reset();
    debugLines.clear();
    WebView2Platform fresh(config());
    auto query = fresh.getRuntimeVersion();
    finish(query);
    auto view = WebViewController::create(fresh.createEngine());
    auto started = view->initialize();
    finish(started);
    EXPECT_EQ(countLines(scripted.calls(), "EngineVariables none"), 1) << scripted.calls();
    std::vector<std::string> expected;
    for (const auto& name : all) {
      const bool wasSet = std::any_of(c.set.begin(), c.set.end(), [&](const auto& v) { return v.first == name; });
      if (wasSet) expected.push_back("velorin-duvoru: ignoring " + toUtf8(name) + ": the client does not offer this switch\n");
    }
    EXPECT_EQ(debugLines, expected);
    EXPECT_GT(GetEnvironmentVariableW(L"HTTPS_PROXY", nullptr, 0), 0u);
    auto released = view->release();
    finish(released);
  }
  for (const auto& name : all) SetEnvironmentVariableW(name.c_str(), nullptr);
  SetEnvironmentVariableW(L"HTTPS_PROXY", nullptr);
}

// Fault: DevTools on (F12, "Inspect"), and the page's ways into the host
// left open, in the build the user gets; or an engine default changed that
// the user relies on (context menu, script dialogs, zoom, ...).
TEST_F(Backend, TheViewsSettingsAreSetOnceBeforeTheFirstNavigation) {
  subscribe();
  auto started = controller->initialize();
  finish(started);
  // The status bubble (the address of the link under the pointer) is said
  // to stay on, so that no default can take it away.
  const std::vector<std::string> expected = {"Setting AreDevToolsEnabled 0", "Setting AreHostObjectsAllowed 0",
                                             "Setting IsWebMessageEnabled 0", "Setting IsStatusBarEnabled 1"};
  EXPECT_EQ(linesStartingWith(scripted.calls(), "Setting "), expected) << scripted.calls();
  scripted.clearCalls();
  auto load = controller->loadUrl(kServicePage);
  finish(load);
  EXPECT_TRUE(linesStartingWith(scripted.calls(), "Setting ").empty());
}

// ---- Find in page.

// Fault: the engine's own find bar over the host's (the dialog not
// suppressed), a search that matches case or whole words where a browser's
// does not, or a count that never reaches the workspace.
TEST_F(Backend, FindInPageGoesThroughTheEnginesFindWithItsOwnBarHidden) {
  ready();
  std::vector<FindResult> results;
  subscriptions.push_back(controller->subscribeFindResult([&](FindResult r) { results.push_back(r); }));
  auto started = controller->find("Ledger total");
  // The runtime counts while the search starts, and reports it.
  scripted.findResult(1, 5);
  finish(started);
  auto next = controller->findNext(FindDirection::forward);
  finish(next);
  scripted.findResult(2, 5);
  auto previous = controller->findNext(FindDirection::backward);
  finish(previous);
  scripted.findResult(-1, 0);
  auto stopped = controller->stopFinding();
  finish(stopped);
  EXPECT_EQ(linesStartingWith(scripted.calls(), "Find"),
            (std::vector<std::string>{"FindStart Ledger total case=0 word=0 highlight=1 suppressDialog=1",
                                      "FindNext", "FindPrevious", "FindStop"}))
      << scripted.calls();
  // Each change is raised twice (count, then active match): both read together.
  ASSERT_FALSE(results.empty());
  EXPECT_EQ(results.front(), (FindResult{1, 5}));
  EXPECT_NE(std::find(results.begin(), results.end(), FindResult{2, 5}), results.end());
  EXPECT_EQ(results.back(), (FindResult{0, 0}));
  EXPECT_EQ(scripted.handlers(ScriptedEngine::Event::findMatchCountChanged), 1);
  EXPECT_EQ(scripted.handlers(ScriptedEngine::Event::findActiveMatchIndexChanged), 1);
}

// ------------------------------------------------------------------ keyboard


// What a key pressed in the page does: offered to the window first (which
// here takes Alt+Left while it shows its Back button, and Ctrl+F), then the
// browser keys act on the engine, on the next turn; every other key is the
// page's. Fault: a key acted on twice (by the window and the browser keys,
// or by us and the engine's own handling), a key taken from the page that
// we do nothing with, an action repeated while a key is held, an action
// run inside the engine's event.
TEST_F(Backend, KeysInThePageGoToTheWindowFirstThenToTheBrowserKeys) {
  const KeyModifiers none{}, ctrl{.ctrl = true}, shift{.shift = true}, ctrlShift{.ctrl = true, .shift = true},
      alt{.alt = true}, ctrlAlt{.ctrl = true, .alt = true};
  struct Case {
    const char* name;
    ScriptedEngine::Key key;
    bool handled;
    std::vector<std::string> calls;  // the engine's, after the event
    bool offered = true;
  };
  const std::string bypass = "DevTools Page.reload {\"ignoreCache\":true}";
  const Case cases[] = {
      {"F5", keyDown(VK_F5), true, {"Reload"}},
      {"Ctrl+R", keyDown('R', ctrl), true, {"Reload"}},
      {"Shift+F5", keyDown(VK_F5, shift), true, {bypass}},
      {"Ctrl+F5", keyDown(VK_F5, ctrl), true, {bypass}},
      {"Ctrl+Shift+R", keyDown('R', ctrlShift), true, {bypass}},
      {"Ctrl+=", keyDown(VK_OEM_PLUS, ctrl), true, {"Zoom 1.10"}},
      {"Ctrl+Shift+= is Ctrl++", keyDown(VK_OEM_PLUS, ctrlShift), true, {"Zoom 1.10"}},
      {"Ctrl and the keypad's +", keyDown(VK_ADD, ctrl), true, {"Zoom 1.10"}},
      {"Ctrl+-", keyDown(VK_OEM_MINUS, ctrl), true, {"Zoom 0.90"}},
      {"Ctrl and the keypad's -", keyDown(VK_SUBTRACT, ctrl), true, {"Zoom 0.90"}},
      {"Ctrl+0", keyDown('0', ctrl), true, {"Zoom 1.00"}},
      {"Ctrl and the keypad's 0", keyDown(VK_NUMPAD0, ctrl), true, {"Zoom 1.00"}},
      {"Alt+Right", keyDown(VK_RIGHT, alt), true, {"GoForward"}},
      {"the keyboard's back key", keyDown(VK_BROWSER_BACK), true, {"GoBack"}},
      {"the keyboard's forward key", keyDown(VK_BROWSER_FORWARD), true, {"GoForward"}},
      {"Ctrl+P", keyDown('P', ctrl), true, {"ShowPrintUI browser"}},
      {"Alt+Left: the window's Back button", keyDown(VK_LEFT, alt), true, {}},
      {"Ctrl+F: the window's find bar", keyDown('F', ctrl), true, {}},
      {"Left: the page's", keyDown(VK_LEFT), false, {}},
      {"Ctrl+Alt+Left: the page's", keyDown(VK_LEFT, ctrlAlt), false, {}},
      {"R: the page's", keyDown('R'), false, {}},
      {"Ctrl+Shift+F5: the page's", keyDown(VK_F5, ctrlShift), false, {}},
      {"Tab: the page's", keyDown(VK_TAB), false, {}},
      {"Escape: the page's", keyDown(VK_ESCAPE), false, {}},
      {"the grey block's Insert is no 0", keyDown(VK_INSERT, ctrl), false, {}},
      {"F5 held reloads once", keyDown(VK_F5, none, true), true, {}},
      {"Ctrl+P held prints once", keyDown('P', ctrl, true), true, {}},
      {"Ctrl+= held goes on zooming", keyDown(VK_OEM_PLUS, ctrl, true), true, {"Zoom 1.10"}},
      {"a key released", [] {
         auto up = keyDown(VK_F5);
         up.kind = COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP;
         return up;
       }(), false, {}, false},
  };
  ready();
  std::vector<PageKey> offered;
  controller->setPageKeyHandler([&](const PageKey& key) {
    offered.push_back(key);
    const bool altOnly = key.modifiers.alt && !key.modifiers.ctrl && !key.modifiers.shift;
    const bool ctrlOnly = key.modifiers.ctrl && !key.modifiers.alt && !key.modifiers.shift;
    return (key.nativeKey == VK_LEFT && altOnly) || (key.nativeKey == 'F' && ctrlOnly);
  });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    offered.clear();
    scripted.clearCalls();
    EXPECT_EQ(scripted.acceleratorKeyPressed(c.key), c.handled);
    EXPECT_EQ(std::string(scripted.calls()), "") << "acted inside the engine's event";
    settle();
    EXPECT_EQ(linesStartingWith(scripted.calls(), ""), c.calls);
    ASSERT_EQ(offered.size(), c.offered ? 1u : 0u);
    if (c.offered) {
      EXPECT_EQ(offered[0].nativeKey, c.key.virtualKey);
      EXPECT_EQ(offered[0].modifiers.ctrl, c.key.ctrl);
      EXPECT_EQ(offered[0].modifiers.shift, c.key.shift);
      EXPECT_EQ(offered[0].modifiers.alt, c.key.alt);
    }
    // Back at 100 % for the next case.
    scripted.acceleratorKeyPressed(keyDown('0', ctrl));
    settle();
  }
}

// Without a window that listens (or with one that leaves it), Alt+Left goes
// back through the browser keys, once; after a failed load the reload keys
// ask for what that load was asked for, never for the engine's error page.
TEST_F(Backend, BrowserKeysWithoutTheWindowAndAfterAFailedLoad) {
  ready();
  EXPECT_TRUE(scripted.acceleratorKeyPressed(keyDown(VK_LEFT, {.alt = true})));
  settle();
  EXPECT_EQ(linesStartingWith(scripted.calls(), ""), std::vector<std::string>{"GoBack"});

  scripted.navigationStarting(1, L"https://svc.test/home", TRUE);
  scripted.navigationCompleted(1, FALSE, COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET, 0);
  for (const auto& key : {keyDown(VK_F5), keyDown(VK_F5, {.shift = true})}) {
    scripted.clearCalls();
    EXPECT_TRUE(scripted.acceleratorKeyPressed(key));
    settle();
    EXPECT_EQ(linesStartingWith(scripted.calls(), ""), std::vector<std::string>{"Navigate https://svc.test/home"});
  }
}

// Fault: the window's answer to a key released the view (its shortcut
// closed the workspace), and the backend went on with the view it had.
TEST_F(Backend, AKeyWhoseWindowAnswerReleasedTheViewDoesNothingMore) {
  ready();
  controller->setPageKeyHandler([&](const PageKey&) {
    async::detach(controller->release());
    return false;
  });
  scripted.acceleratorKeyPressed(keyDown(VK_F5));
  settle();
  EXPECT_EQ(linesStartingWith(scripted.calls(), ""), std::vector<std::string>{"Close"});
}

// Tab past the page's last element (NEXT) or Shift+Tab past its first
// (PREVIOUS) hands the keyboard to the window on the next turn, and the
// window hands it back at the page's first or last element, or where it
// was. Fault: the engine left to look for a child window of the host on
// its own, or the window moving the focus inside the engine's event.
TEST_F(Backend, TheKeyboardGoesRoundBetweenThePageAndTheWindow) {
  ready();
  std::vector<FocusDirection> left;
  subscriptions.push_back(controller->subscribePageFocusLeft([&](FocusDirection d) { left.push_back(d); }));
  EXPECT_TRUE(scripted.moveFocusRequested(COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT));
  EXPECT_TRUE(left.empty()) << "inside the engine's event";
  loop.runUntilIdle();
  EXPECT_TRUE(scripted.moveFocusRequested(COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS));
  loop.runUntilIdle();
  EXPECT_EQ(left, (std::vector<FocusDirection>{FocusDirection::forward, FocusDirection::backward}));
  EXPECT_FALSE(scripted.moveFocusRequested(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC));
  loop.runUntilIdle();
  EXPECT_EQ(left.size(), 2u);

  for (auto where : {PageFocus::first, PageFocus::last, PageFocus::resume}) {
    auto moved = controller->focusPage(where);
    finish(moved);
  }
  EXPECT_EQ(linesStartingWith(scripted.calls(), "MoveFocus"),
            (std::vector<std::string>{"MoveFocus next", "MoveFocus previous", "MoveFocus programmatic"}));
}

// Fault: a profile that an older build, or another program on the folder,
// left with a saved "Allow": the engine grants the origin's requests by
// itself, and the client is never asked.
TEST_F(Backend, SavedPermissionStatesAreForgottenBeforeTheViewIsReady) {
  struct Saved {
    COREWEBVIEW2_PERMISSION_KIND kind;
    const wchar_t* origin;
    COREWEBVIEW2_PERMISSION_STATE state;
  };
  struct Case {
    const char* name;
    std::vector<Saved> saved;
    std::vector<std::string> resets;
  };
  const Case cases[] = {
      {"a fresh profile", {}, {}},
      {"grants and refusals of two origins",
       {{COREWEBVIEW2_PERMISSION_KIND_MICROPHONE, L"https://svc.test", COREWEBVIEW2_PERMISSION_STATE_ALLOW},
        {COREWEBVIEW2_PERMISSION_KIND_CAMERA, L"https://other.test", COREWEBVIEW2_PERMISSION_STATE_DENY},
        {COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS, L"https://svc.test", COREWEBVIEW2_PERMISSION_STATE_ALLOW}},
       {"SetPermissionState 1 https://svc.test default", "SetPermissionState 2 https://other.test default",
        "SetPermissionState 4 https://svc.test default"}},
      {"a kind outside the contract's table",
       {{COREWEBVIEW2_PERMISSION_KIND_FILE_READ_WRITE, L"https://svc.test", COREWEBVIEW2_PERMISSION_STATE_ALLOW}},
       {"SetPermissionState " + std::to_string(static_cast<int>(COREWEBVIEW2_PERMISSION_KIND_FILE_READ_WRITE)) +
        " https://svc.test default"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scripted.reset();
    for (const auto& saved : c.saved) scripted.savePermission(saved.kind, saved.origin, saved.state);
    auto view = WebViewController::create(platform->createEngine());
    auto started = view->initialize();
    // The engine answers one call at a time: until the last saved state is
    // gone, the view is not ready, and nothing can navigate it.
    for (;;) {
      loop.runUntilIdle();
      if (started.done()) break;
      ASSERT_TRUE(scripted.completeNext());
    }
    started.result();
    EXPECT_EQ(scripted.savedPermissions(), 0);
    EXPECT_EQ(linesStartingWith(scripted.calls(), "SetPermissionState "), c.resets);
    auto released = view->release();
    finish(released);
  }
}

// Fault: left to its default, the engine shows its own warning page for a
// bad certificate, which may offer to go on to the site.
TEST_F(Backend, CertificateErrorsAreCancelledSoTheLoadFailsWithTheCard) {
  ready();
  for (const auto status :
       {COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT,
        COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED, COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED,
        COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN}) {
    SCOPED_TRACE(static_cast<int>(status));
    EXPECT_EQ(scripted.serverCertificateErrorDetected(L"https://svc.test/login", status),
              COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION_CANCEL);
  }
}

// Fault: ShellExecuteW inside the engine's event handler. With no program for
// the scheme, the shell shows a dialog with a message loop of its own there,
// which the engine does not support.
TEST_F(Backend, AnAddressForTheDesktopLeavesOnTheNextTurnNotInsideTheEvent) {
  struct Case {
    const char* name;
    std::function<void(ScriptedEngine&)> raise;
  };
  const Case cases[] = {
      {"a link clicked", [](ScriptedEngine& e) { EXPECT_TRUE(e.navigationStarting(3, L"mailto:a@svc.test", TRUE)); }},
      {"a pop-up", [](ScriptedEngine& e) { EXPECT_TRUE(e.newWindowRequested(L"mailto:a@svc.test", TRUE)); }},
  };
  ready();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    opened.clear();
    c.raise(scripted);
    EXPECT_TRUE(opened.empty()) << "handed to the shell inside the engine's event";
    loop.runUntilIdle();
    EXPECT_EQ(opened, std::vector<std::string>{"mailto:a@svc.test"});
  }
}

// Fault: the window closed while the engine was still starting; its answer
// came after the host had taken its run loop away, and the backend posted
// to a loop that no longer existed (null in a Release build).
TEST_F(Backend, AnAnswerAfterTheWindowClosedDoesNothing) {
  struct Case {
    const char* name;
    bool (ScriptedEngine::*late)();
  };
  const Case cases[] = {
      {"the engine answers", &ScriptedEngine::completeNext},
      {"the engine drops its handler unanswered", &ScriptedEngine::dropNext},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scripted.reset();
    auto view = WebViewController::create(platform->createEngine());
    auto started = view->initialize();
    loop.runUntilIdle();
    auto released = view->release();  // the workspace goes with the window
    async::setCurrentRunLoop(nullptr);  // and the host's loop after it
    ASSERT_TRUE((scripted.*c.late)());
    scripted.reset();  // the engine lets go of whatever it still held
    async::setCurrentRunLoop(&loop);
    EXPECT_EQ(loop.runUntilIdle(), 0u) << "work posted for a loop that had gone";
    EXPECT_FALSE(started.done());
    EXPECT_FALSE(released.done());
    EXPECT_EQ(scripted.liveObjects(), 0) << "the answer's environment was kept";
  }
}

// ------------------------------------------------------------------ version

TEST_F(Backend, TheVersionQueryAsksTheLoader) {
  struct Case {
    const char* name;
    HRESULT result;
    const wchar_t* version;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"installed", S_OK, L"131.0.2903.70", "131.0.2903.70"},
      {"not installed", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), nullptr, std::nullopt},
      {"a success without a version", S_OK, nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scripted.setVersion(c.result, c.version);
    auto query = platform->getRuntimeVersion();
    EXPECT_FALSE(query.done()) << "answers on a later turn";
    EXPECT_EQ(finish(query), c.expected);
    EXPECT_EQ(platform->runtimeMissingMessage(), kWebView2MissingMessage);
  }
}

// A missing loader is an install fault: the card says to reinstall the
// client, since installing the runtime would not help.
TEST_F(Backend, WithoutTheLoaderTheCardAsksForAReinstall) {
  WebView2Config config;
  config.loaderFolder = executableFolder() + L"\\no-such-folder";
  config.parentWindow = [] { return hostWindow(); };
  WebView2Platform broken(std::move(config));
  auto query = broken.getRuntimeVersion();
  EXPECT_EQ(finish(query), std::nullopt);
  EXPECT_EQ(broken.runtimeMissingMessage(), kLoaderMissingMessage);

  auto view = WebViewController::create(broken.createEngine());
  auto started = view->initialize();
  settle();
  ASSERT_TRUE(started.done());
  try {
    started.result();
    ADD_FAILURE() << "expected a platform error";
  } catch (const async::PlatformError& error) {
    EXPECT_EQ(error.code(), "LoaderMissing");
  }
  auto released = view->release();
  finish(released);
}

}  // namespace
}  // namespace vd::webview::webview2
