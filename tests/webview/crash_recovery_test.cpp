// When a dead web process is reloaded and when it brings up the card,
// including the edge of the one-minute window that the end-to-end test
// cannot wait for.
#include "webview/crash_recovery.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace vd::webview {
namespace {

using Action = CrashRecovery::Action;

constexpr std::int64_t kSecond = 1000 * 1000;

TEST(CrashRecovery, ReloadsOnceThenShowsTheCardWhileThePageKeepsDying) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> deaths;  // monotonic times
    std::vector<Action> actions;
  };
  const Case cases[] = {
      {"a first death reloads", {100 * kSecond}, {Action::reload}},
      {"a second within the minute shows the card", {100 * kSecond, 130 * kSecond}, {Action::reload, Action::showCard}},
      {"just inside the minute", {100 * kSecond, 160 * kSecond - 1}, {Action::reload, Action::showCard}},
      {"a minute later is a new first death", {100 * kSecond, 160 * kSecond}, {Action::reload, Action::reload}},
      // Each death counts from the one before: a page that dies every 50 s
      // after "Try again" keeps getting the card, never a reload loop.
      {"deaths in a row",
       {0, 50 * kSecond, 100 * kSecond, 150 * kSecond},
       {Action::reload, Action::showCard, Action::showCard, Action::showCard}},
      {"calm again after a card", {0, 10 * kSecond, 200 * kSecond}, {Action::reload, Action::showCard, Action::reload}},
  };
  for (const auto& c : cases) {
    CrashRecovery recovery;
    std::vector<Action> actions;
    for (auto when : c.deaths) actions.push_back(recovery.onProcessGone(when));
    EXPECT_EQ(actions, c.actions) << c.name;
  }
}

}  // namespace
}  // namespace vd::webview
