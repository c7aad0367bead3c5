// Model-based random test of the workspace. Each seed drives the real screen
// on a scripted web view through random steps (completions and failures of
// any pending call, events with in- and out-of-table numbers, the panel's and
// the Back button's presses, permission requests answered every way, removal)
// and after every step compares what the window shows and what the view was
// asked against a small model of the workspace's rules, and checks the rules'
// invariants on their own.
//
// VELORIN_MODEL_SEEDS sets how many seeds run; VELORIN_MODEL_SEED replays one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "async/platform_error.h"
#include "support/expected_texts.h"
#include "webview/permission.h"
#include "workspace_fixture.h"

namespace vd::testing {
namespace {

const std::string kPrefix = "The workspace could not be loaded: ";
const std::string kNavigate = std::string("loadUrl(") + kTestStartUrl + ")";
const auto& kStatusNames = testing::kExpectedStatusNames;
const auto& kKindNames = testing::kExpectedKindNames;

// What the workspace's rules say should have happened so far.
struct Model {
  enum class Origin { startUp, reload, goHome, goBack, release };
  struct Pending {
    Origin origin;
    int step = 0;  // start-up step: 1 version, 3 initialise, 4 background, 5 pop-up policy, 9 navigate
  };

  bool mounted = true;
  Shown shown{.isReady = false, .isLoading = true, .canGoBack = false, .errorMessage = std::nullopt};
  bool released = false;
  bool releaseWaiting = false;
  int initialising = 0;
  int liveTriples = 0;
  bool handlerRegistered = false;
  bool viewPlaced = false;  // the surface is in the tree, ready or not
  std::optional<std::string> versionAnswer = std::string("1.0");
  std::vector<std::string> log;
  std::map<std::size_t, Pending> pending;
  std::vector<webview::PermissionKind> dialogs;           // kinds, bottom to top
  std::vector<std::size_t> dialogProbes;                  // probe per dialog
  std::vector<std::optional<webview::PermissionDecision>> probes;  // none: not answered yet

  void issue(std::string call, Pending p) {
    log.push_back(std::move(call));
    pending[log.size() - 1] = p;
  }

  void showError(std::string message) {
    if (!mounted) return;
    shown.errorMessage = std::move(message);
    shown.isLoading = false;
  }

  // A released controller completes every call at once, so the sequence then
  // runs on to its end without a wait.
  void startUp(int step) {
    for (;;) {
      switch (step) {
        case 1:
          issue("runtimeVersion", {Origin::startUp, 1});
          return;
        case 3:
          if (!released) {
            ++initialising;
            issue("initialize", {Origin::startUp, 3});
            return;
          }
          step = 4;
          break;
        case 4:
          if (!released) return issue("setBackgroundColor(0xFFF7FAFC)", {Origin::startUp, 4});
          step = 5;
          break;
        case 5:
          if (!released) return issue("setPopupWindowPolicy(2)", {Origin::startUp, 5});
          step = 6;
          break;
        case 6:
          if (!released) {
            log.insert(log.end(), {"subscribe(loadingState)", "subscribe(historyChanged)", "subscribe(loadError)"});
            ++liveTriples;
          }
          step = 9;
          break;
        case 9:
          if (mounted) viewPlaced = true;
          if (!released) return issue(kNavigate, {Origin::startUp, 9});
          step = 10;
          break;
        default:
          if (!mounted) return;
          // What the events set meanwhile stands.
          shown.isReady = true;
          return;
      }
    }
  }

  void initialiseEnded() {
    --initialising;
    if (initialising == 0 && releaseWaiting) {
      releaseWaiting = false;
      issue("release", {Origin::release});
    }
  }

  void completed(std::size_t index) {
    const Pending p = pending.at(index);
    pending.erase(index);
    if (p.origin != Origin::startUp) return;
    switch (p.step) {
      case 1:
        if (!versionAnswer) return showError(kRuntimeMissing);
        return startUp(3);
      case 3:
        initialiseEnded();
        return startUp(4);
      case 4:
        return startUp(5);
      case 5:
        return startUp(6);
      default:
        return startUp(10);
    }
  }

  void failed(std::size_t index, const std::string& text) {
    const Pending p = pending.at(index);
    pending.erase(index);
    if (p.origin != Origin::startUp) return;
    if (p.step == 3) initialiseEnded();
    showError(text);
  }

  bool subscribed() const { return mounted && liveTriples > 0; }

  void action(bool home) {
    shown.errorMessage.reset();
    shown.isLoading = true;
    if (!shown.isReady) return startUp(1);
    issue(home ? kNavigate : "reload", {home ? Origin::goHome : Origin::reload});
  }

  void unmount() {
    mounted = false;
    for (int i = 0; i < liveTriples; ++i) {
      log.insert(log.end(), {"cancel(loadingState)", "cancel(historyChanged)", "cancel(loadError)"});
    }
    released = true;
    if (initialising == 0) {
      issue("release", {Origin::release});
    } else {
      releaseWaiting = true;
    }
    // The window going away dismisses open prompts: deny.
    for (auto probe : dialogProbes) probes[probe] = webview::PermissionDecision::deny;
    dialogs.clear();
    dialogProbes.clear();
  }
};

enum class StepKind { complete, fail, loading, history, loadError, press, permission, answer, unmount };

using Probe = std::shared_ptr<const ScriptedWebEngine::PermissionProbe>;

struct Run {
  explicit Run(unsigned seed) : rng(seed) {}

  std::mt19937 rng;
  Workspace w;
  Model m;
  std::vector<std::string> steps;
  std::vector<Probe> probes;
  std::size_t allowPresses = 0;
  std::size_t rendersAtRemoval = 0;
  bool everReady = false;

  int pick(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }
  bool chance(int percent) { return pick(100) < percent; }

  // One random step. Returns its kind; the step's text goes to `steps`.
  StepKind step() {
    const bool dialogOpen = !m.dialogs.empty();
    std::vector<std::pair<int, StepKind>> choices;
    const auto pendingCalls = w.web.pendingCalls();
    if (!pendingCalls.empty()) {
      choices.push_back({40, StepKind::complete});
      choices.push_back({8, StepKind::fail});
    }
    choices.push_back({6, StepKind::loading});
    choices.push_back({5, StepKind::history});
    choices.push_back({5, StepKind::loadError});
    if (m.mounted && !dialogOpen && (m.shown.errorMessage || m.shown.canGoBack)) choices.push_back({14, StepKind::press});
    choices.push_back({6, StepKind::permission});
    if (dialogOpen) choices.push_back({10, StepKind::answer});
    if (m.mounted) choices.push_back({2, StepKind::unmount});
    int total = 0;
    for (auto& c : choices) total += c.first;
    int roll = pick(total);
    StepKind kind = choices.back().second;
    for (auto& c : choices) {
      if (roll < c.first) {
        kind = c.second;
        break;
      }
      roll -= c.first;
    }

    std::ostringstream text;
    switch (kind) {
      case StepKind::complete: {
        const auto index = pendingCalls[static_cast<std::size_t>(pick(static_cast<int>(pendingCalls.size())))];
        text << "complete #" << index << " " << w.web.calls()[index].describe();
        if (w.web.calls()[index].kind == CallKind::runtimeVersion) {
          const int r = pick(10);
          m.versionAnswer = r < 2 ? std::nullopt : std::optional<std::string>(r < 3 ? "" : "1.0");
          w.web.setRuntimeVersion(m.versionAnswer);
          text << " -> " << (m.versionAnswer ? "\"" + *m.versionAnswer + "\"" : "none");
        }
        w.web.complete(index);
        m.completed(index);
        break;
      }
      case StepKind::fail: {
        const auto index = pendingCalls[static_cast<std::size_t>(pick(static_cast<int>(pendingCalls.size())))];
        text << "fail #" << index << " " << w.web.calls()[index].describe() << " with ";
        std::string shownText;
        std::exception_ptr error;
        switch (pick(4)) {
          case 0:
            error = std::make_exception_ptr(async::PlatformError("E_MSG", "Something failed."));
            shownText = "Something failed.";
            break;
          case 1:
            error = std::make_exception_ptr(async::PlatformError("E_CODE_ONLY"));
            shownText = "E_CODE_ONLY";
            break;
          case 2:
            error = std::make_exception_ptr(async::PlatformError("E_EMPTY", ""));
            shownText = "";
            break;
          default:
            error = std::make_exception_ptr(std::runtime_error("other failure"));
            shownText = "other failure";
            break;
        }
        text << "\"" << shownText << "\"";
        w.web.fail(index, error);
        m.failed(index, shownText);
        break;
      }
      case StepKind::loading: {
        const auto state = static_cast<webview::LoadingState>(pick(3));
        text << "loading state " << static_cast<int>(state);
        w.web.controller().raiseLoadingState(state);
        if (m.subscribed()) m.shown.isLoading = state == webview::LoadingState::loading;
        break;
      }
      case StepKind::history: {
        const bool back = chance(50), forward = chance(50);
        text << "history back=" << back << " forward=" << forward;
        w.web.controller().raiseHistoryChanged(back, forward);
        if (m.subscribed()) m.shown.canGoBack = back;
        break;
      }
      case StepKind::loadError: {
        const auto index = static_cast<std::size_t>(pick(static_cast<int>(kStatusNames.size())));
        text << "load error " << index;
        w.web.controller().raiseLoadError(static_cast<webview::WebErrorStatus>(index));
        if (m.subscribed()) m.showError(kPrefix + kStatusNames[index]);
        break;
      }
      case StepKind::press: {
        std::vector<std::string> buttons;
        if (m.shown.errorMessage) buttons = {"Try again", "Open home"};
        if (m.shown.canGoBack) buttons.push_back("Back");
        const auto button = buttons[static_cast<std::size_t>(pick(static_cast<int>(buttons.size())))];
        text << "press " << button;
        w.tester.press(button);
        if (button == "Back") {
          m.issue("goBack", {Model::Origin::goBack});
        } else {
          m.action(button == "Open home");
        }
        break;
      }
      case StepKind::permission: {
        webview::PermissionRequest r;
        const int which = pick(4);
        r.address = which == 0 ? "" : which == 1 ? "https://elsewhere.test/" : "https://workspace.test/page";
        r.kind = static_cast<webview::PermissionKind>(pick(static_cast<int>(kKindNames.size())));
        r.userInitiated = chance(70);
        text << "permission address=\"" << r.address << "\" kind=" << static_cast<int>(r.kind)
             << " user=" << r.userInitiated;
        const auto dialogsBefore = w.tester.dialogCount();
        probes.push_back(w.web.controller().requestPermission(r));
        m.probes.emplace_back();
        auto& expected = m.probes.back();
        if (m.released || !m.handlerRegistered) {
          expected = webview::PermissionDecision::none;
        } else if (!r.userInitiated || r.address != "https://workspace.test/page") {
          expected = webview::PermissionDecision::deny;
          if (w.tester.dialogCount() != dialogsBefore) {
            invariantBroken = r.userInitiated ? "a page outside the service was prompted for"
                                               : "a request nobody initiated was prompted";
          }
        } else {
          m.dialogs.push_back(r.kind);
          m.dialogProbes.push_back(m.probes.size() - 1);
        }
        break;
      }
      case StepKind::answer: {
        const int how = pick(3);
        text << "answer " << (how == 0 ? "Allow" : how == 1 ? "Deny" : "backdrop");
        if (how == 2) {
          w.tester.tapBackdrop();
        } else {
          w.tester.press(how == 0 ? "Allow" : "Deny");
        }
        if (how == 0) ++allowPresses;
        m.probes[m.dialogProbes.back()] = how == 0 ? webview::PermissionDecision::allow : webview::PermissionDecision::deny;
        m.dialogs.pop_back();
        m.dialogProbes.pop_back();
        break;
      }
      case StepKind::unmount:
        text << "remove the screen";
        w.tester.unmount();
        m.unmount();
        rendersAtRemoval = w.tester.renderCount();
        break;
    }
    w.tester.pump();
    if (m.mounted && (m.shown.isReady || m.viewPlaced)) m.handlerRegistered = true;
    steps.push_back(text.str());
    return kind;
  }

  std::string invariantBroken;

  // Rules checked on their own, from what can be seen.
  std::optional<std::string> checkInvariants(StepKind kind, const Shown& before, const Shown& after) {
    if (!invariantBroken.empty()) return invariantBroken;
    if (m.mounted) {
      if (everReady && !after.isReady) return "isReady fell back to false";
      everReady = everReady || after.isReady;
      const bool mayChangeMessage = kind == StepKind::complete || kind == StepKind::fail ||
                                    kind == StepKind::loadError || kind == StepKind::press;
      if (before.errorMessage != after.errorMessage && !mayChangeMessage) return "errorMessage changed by this step";
    } else if (w.tester.renderCount() != rendersAtRemoval) {
      return "the removed screen was drawn again";
    }
    const auto calls = w.web.describeCalls();
    std::size_t releases = 0;
    for (std::size_t i = 0; i < calls.size(); ++i) {
      if (calls[i] == "subscribe(loadingState)") {
        if (i + 2 >= calls.size() || calls[i + 1] != "subscribe(historyChanged)" ||
            calls[i + 2] != "subscribe(loadError)")
          return "subscriptions not made as a triple in order";
      }
      if (calls[i] == "release") ++releases;
      if (releases > 0 && calls[i] != "release" && calls[i] != "runtimeVersion")
        return "the controller was called after its release: " + calls[i];
    }
    if (releases > 1) return "released more than once";
    std::size_t granted = 0;
    for (const auto& p : probes) granted += p->answered && p->reply == webview::PermissionDecision::allow;
    if (granted > allowPresses) return "a permission was granted without Allow";
    return std::nullopt;
  }

  // The whole observable state against the model.
  std::optional<std::string> checkModel() {
    if (w.web.describeCalls() != m.log) {
      std::string expected;
      for (std::size_t i = 0; i < m.log.size(); ++i) expected += " #" + std::to_string(i) + " " + m.log[i];
      return "the calls differ from the model's:" + expected;
    }
    std::vector<std::size_t> expectedPending;
    for (const auto& entry : m.pending) expectedPending.push_back(entry.first);
    if (w.web.pendingCalls() != expectedPending) return "the pending calls differ from the model's";
    if (m.mounted) {
      const auto now = shown(w.tester);
      if (now != m.shown) return "shown " + describe(now) + ", model " + describe(m.shown);
      if (w.tester.dialogCount() != m.dialogs.size()) return "dialog count differs from the model's";
      if (!m.dialogs.empty()) {
        const auto expected =
            std::string("Velorin Duvoru wants to use ") + kKindNames[static_cast<std::size_t>(m.dialogs.back())] + ".";
        if (!w.tester.topDialog() || w.tester.topDialog()->secondaryText != expected) return "top prompt text";
      }
    }
    for (std::size_t i = 0; i < probes.size(); ++i) {
      const bool answered = m.probes[i].has_value();
      if (probes[i]->answered != answered) return "permission request " + std::to_string(i) + " answered state";
      if (answered && probes[i]->reply != *m.probes[i]) return "permission request " + std::to_string(i) + " reply";
    }
    return std::nullopt;
  }
};

std::string replay(unsigned seed, const std::vector<std::string>& steps, const std::string& why,
                   const std::vector<std::string>& calls) {
  std::ostringstream out;
  out << "seed " << seed << " failed: " << why << "\nsteps (replay with VELORIN_MODEL_SEED=" << seed << "):\n";
  for (std::size_t i = 0; i < steps.size(); ++i) out << "  " << i << ". " << steps[i] << "\n";
  out << "calls:";
  for (std::size_t i = 0; i < calls.size(); ++i) out << " #" << i << " " << calls[i];
  return out.str();
}

// Returns an explanation when the seed breaks a rule.
std::optional<std::string> runSeed(unsigned seed) {
  Run run(seed);
  run.w.mount();
  run.m.startUp(1);
  if (auto why = run.checkModel()) return replay(seed, run.steps, *why, run.w.web.describeCalls());
  const int maxSteps = 20 + run.pick(60);
  for (int i = 0; i < maxSteps; ++i) {
    const Shown before = shown(run.w.tester);
    const StepKind kind = run.step();
    if (::testing::Test::HasFatalFailure()) return replay(seed, run.steps, "the tester refused", run.w.web.describeCalls());
    const Shown after = shown(run.w.tester);
    auto why = run.checkInvariants(kind, before, after);
    if (!why) why = run.checkModel();
    if (why) return replay(seed, run.steps, *why, run.w.web.describeCalls());
  }
  // Teardown at the end of every run: every subscription cancelled in order, one release.
  if (run.m.mounted) {
    const auto before = run.w.web.calls().size();
    run.w.tester.unmount();
    run.m.unmount();
    run.steps.push_back("remove the screen (end of run)");
    if (auto why = run.checkModel()) return replay(seed, run.steps, *why, run.w.web.describeCalls());
    (void)before;
  }
  return std::nullopt;
}

unsigned envNumber(const char* name, unsigned fallback) {
  const char* value = std::getenv(name);
  return value && *value ? static_cast<unsigned>(std::strtoul(value, nullptr, 10)) : fallback;
}

TEST(WorkspaceModel, RandomStepsKeepTheWorkspaceRules) {
  if (std::getenv("VELORIN_MODEL_SEED")) {
    const unsigned seed = envNumber("VELORIN_MODEL_SEED", 0);
    if (auto failure = runSeed(seed)) FAIL() << *failure;
    return;
  }
  const unsigned seeds = envNumber("VELORIN_MODEL_SEEDS", 2000);
  for (unsigned seed = 1; seed <= seeds; ++seed) {
    if (auto failure = runSeed(seed)) FAIL() << *failure;
  }
}

}  // namespace
}  // namespace vd::testing
