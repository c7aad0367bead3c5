// The Win32 host on its own: the run loop on the message loop, and the window
// that the application runs in (its title, icon, DPI handling and teardown).
// Needs a display (Xvfb under wine).
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/node.h"
#include "ui/screen.h"
#include "win32/application.h"
#include "win32/message_run_loop.h"

namespace vd::win32 {
namespace {

constexpr UINT kMark = WM_APP + 40;

// Pumps the thread's messages until `done` says so, 10 s at most; thread
// messages `kMark` are recorded as "mark".
bool pumpUntil(const std::function<bool()>& done, std::vector<std::string>* log = nullptr) {
  const ULONGLONG deadline = GetTickCount64() + 10000;
  while (!done()) {
    if (GetTickCount64() > deadline) return false;
    MSG message;
    if (!PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
      continue;
    }
    if (!message.hwnd && message.message == kMark) {
      if (log) log->push_back("mark");
      continue;
    }
    DispatchMessageW(&message);
  }
  return true;
}

TEST(MessageRunLoop, RunsWorkInOrderAndWorkPostedDuringABatchAfterTheMessagesQueuedMeanwhile) {
  MessageRunLoop loop;
  std::vector<std::string> log;
  loop.post([&] {
    log.push_back("a");
    loop.post([&] { log.push_back("c"); });
    // Queued by the system between this batch and the next: it comes first.
    PostThreadMessageW(GetCurrentThreadId(), kMark, 0, 0);
  });
  loop.post([&] { log.push_back("b"); });
  ASSERT_TRUE(pumpUntil([&] { return log.size() >= 4; }, &log));
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "mark", "c"}));
  EXPECT_EQ(loop.pending(), 0u);
}

TEST(MessageRunLoop, KeepsRunningInsideAModalLoopThatIsNotItsOwn) {
  // A window being moved or sized runs the system's own loop from inside a
  // message; the engine's answers that arrive meanwhile resume through posted
  // work, which must not wait for the move to end.
  MessageRunLoop loop;
  bool posted = false;
  bool nestedFinished = false;
  HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  struct Modal {
    MessageRunLoop* loop;
    bool* posted;
    bool* finished;
  } modal{&loop, &posted, &nestedFinished};
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&modal));
  SetWindowLongPtrW(window, GWLP_WNDPROC,
                    reinterpret_cast<LONG_PTR>(+[](HWND w, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
                      if (message != kMark) return DefWindowProcW(w, message, wParam, lParam);
                      auto* m = reinterpret_cast<Modal*>(GetWindowLongPtrW(w, GWLP_USERDATA));
                      bool ran = false;
                      m->loop->post([&ran] { ran = true; });
                      *m->posted = true;
                      *m->finished = pumpUntil([&ran] { return ran; });
                      return 0;
                    }));
  PostMessageW(window, kMark, 0, 0);
  ASSERT_TRUE(pumpUntil([&] { return posted; }));
  EXPECT_TRUE(nestedFinished);
  DestroyWindow(window);
}

TEST(MessageRunLoop, DropsWorkStillQueuedWhenItGoes) {
  bool ran = false;
  {
    MessageRunLoop loop;
    loop.post([&] { ran = true; });
  }
  // The batch message finds no window: nothing runs, nothing crashes.
  MessageRunLoop other;
  bool otherRan = false;
  other.post([&] { otherRan = true; });
  ASSERT_TRUE(pumpUntil([&] { return otherRan; }));
  EXPECT_FALSE(ran);
}

// ------------------------------------------------------------------ window

// A root whose state records its life, and whose content is a plain box.
struct Probe {
  int built = 0;
  int disposed = 0;
};

class ProbeScreen final : public ui::StatefulScreen {
 public:
  explicit ProbeScreen(std::shared_ptr<Probe> probe) : probe_(std::move(probe)) {}
  std::shared_ptr<ui::StateBase> createState() const override;
  std::shared_ptr<Probe> probe_;
};

class ProbeState final : public ui::State<ProbeScreen> {
 protected:
  ui::Node build(ui::BuildContext&) override {
    ++screen().probe_->built;
    ui::Node box;
    box.kind = ui::NodeKind::ColoredBox;
    box.background = 0xFFF7FAFC;
    return box;
  }
  void dispose() override { ++screen().probe_->disposed; }
};

std::shared_ptr<ui::StateBase> ProbeScreen::createState() const { return std::make_shared<ProbeState>(); }

struct WindowRun {
  HWND window = nullptr;
  std::wstring title;
  std::wstring className;
  bool hasIcon = false;
  RECT afterDpiChange{};
  MINMAXINFO limits{};
  int builtBeforeClose = 0;
  int disposedBeforeClose = 0;
};

TEST(Win32Application, OpensTheTitledWindowWithTheRootTakesTheSuggestedRectOnADpiChangeAndClosesCleanly) {
  auto probe = std::make_shared<Probe>();
  WindowRun seen;
  AppOptions options;
  options.root = std::make_shared<ProbeScreen>(probe);
  options.onWindowCreated = [&](HWND window) {
    seen.window = window;
    // Runs once the message loop turns, with the window shown and the root mounted.
    PostMessageW(window, WM_NULL, 0, 0);
    async::currentRunLoop().post([&, window] {
      wchar_t text[128] = {};
      GetWindowTextW(window, text, 128);
      seen.title = text;
      GetClassNameW(window, text, 128);
      seen.className = text;
      seen.hasIcon = GetClassLongPtrW(window, GCLP_HICON) != 0;
      RECT suggested{40, 30, 40 + 900, 30 + 700};
      SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
      GetWindowRect(window, &seen.afterDpiChange);
      SendMessageW(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&seen.limits));
      seen.builtBeforeClose = probe->built;
      seen.disposedBeforeClose = probe->disposed;
      PostMessageW(window, WM_CLOSE, 0, 0);
    });
  };
  const int status = runApplication(options);

  EXPECT_EQ(status, 0);
  EXPECT_EQ(seen.title, L"Velorin Duvoru");
  EXPECT_EQ(seen.className, L"dev.velorin.Duvoru");
  EXPECT_TRUE(seen.hasIcon) << "the icon resource is missing from the test program";
  EXPECT_EQ(seen.afterDpiChange.left, 40);
  EXPECT_EQ(seen.afterDpiChange.top, 30);
  EXPECT_EQ(seen.afterDpiChange.right - seen.afterDpiChange.left, 900);
  EXPECT_EQ(seen.afterDpiChange.bottom - seen.afterDpiChange.top, 700);
  // At least 400 x 480 logical pixels of client area.
  EXPECT_GE(seen.limits.ptMinTrackSize.x, 400);
  EXPECT_GE(seen.limits.ptMinTrackSize.y, 480);
  EXPECT_GE(seen.builtBeforeClose, 1);
  EXPECT_EQ(seen.disposedBeforeClose, 0);
  // Closing the window removed the root: the workspace releases its view then.
  EXPECT_EQ(probe->disposed, 1);
  EXPECT_FALSE(IsWindow(seen.window));
}

}  // namespace
}  // namespace vd::win32
