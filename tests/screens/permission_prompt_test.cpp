// Pages' permission requests: refused without a user action, otherwise put to
// the user in a prompt whose answer goes back to the engine.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/expected_texts.h"
#include "webview/permission.h"
#include "workspace_fixture.h"

namespace vd::testing {
namespace {

using Probe = std::shared_ptr<const ScriptedWebEngine::PermissionProbe>;
using webview::PermissionDecision;
using webview::PermissionKind;

// Indexed by the numeric value of PermissionKind, so the table has to keep the enum's order.
const auto& kKindNames = testing::kExpectedKindNames;

// The whole sentence is compared, so it also proves that the page's address is left out of the
// prompt.
std::string promptText(const std::string& kind) { return "Velorin Duvoru wants to use " + kind + "."; }

// Each test starts with the full start-up sequence completed through loadUrl, so the surface is in
// place before a request is raised.
struct Ready : ::testing::Test {
  Workspace w;
  void SetUp() override { w.startUp(); }
  // The pump runs before the probe is returned, so a prompt is already drawn, or a refusal already
  // delivered. The probe is shared with the engine's side and fills in later, which lets a test
  // hold it across button presses.
  Probe request(PermissionKind kind, bool userInitiated = true, std::string address = "https://workspace.test/calls") {
    auto probe = w.controller().requestPermission(webview::PermissionRequest{std::move(address), kind, userInitiated});
    w.tester.pump();
    return probe;
  }
};

// `how` is the text of the button to press, or "backdrop" for a tap outside the dialog, which has
// to count as Deny.
struct Answer {
  const char* how;
  PermissionDecision reply;
};

TEST_F(Ready, EveryKindIsPutToTheUserByNameAndAnsweredAsChosen) {
  // Kinds 0 to 6 are cast from plain numbers. The bound is written out here and in the next test,
  // so a kind numbered 7 would need both changed.
  for (int number = 0; number < 7; ++number) {
    const auto kind = static_cast<PermissionKind>(number);
    // Seven kinds with three answers make 21 prompts on one screen. Each must be gone before the
    // next request, or the count of one below fails.
    for (const auto& answer : {Answer{"Allow", PermissionDecision::allow}, Answer{"Deny", PermissionDecision::deny},
                               Answer{"backdrop", PermissionDecision::deny}}) {
      SCOPED_TRACE(kKindNames[static_cast<std::size_t>(kind)] + std::string(" / ") + answer.how);
      auto probe = request(kind);
      ASSERT_EQ(w.tester.dialogCount(), 1u);
      const ui::Node* dialog = w.tester.topDialog();
      ASSERT_NE(dialog, nullptr);
      EXPECT_EQ(dialog->kind, ui::NodeKind::AlertDialog);
      EXPECT_EQ(dialog->text, "Permission requested");
      EXPECT_EQ(dialog->secondaryText, promptText(kKindNames[static_cast<std::size_t>(kind)]));
      // Fatal on a mismatch, because the lines after it index both children. Deny comes first and
      // Allow is the filled button.
      ASSERT_EQ(dialog->children.size(), 2u);
      EXPECT_EQ(dialog->children[0].kind, ui::NodeKind::TextButton);
      EXPECT_EQ(dialog->children[0].text, "Deny");
      EXPECT_EQ(dialog->children[1].kind, ui::NodeKind::FilledButton);
      EXPECT_EQ(dialog->children[1].text, "Allow");
      // Read before any press; checking only afterwards would miss a reply sent while the prompt
      // was still open.
      EXPECT_FALSE(probe->answered) << "answered before the user chose";

      // Wrapped in std::string so that the characters are compared and not the two pointers.
      if (std::string(answer.how) == "backdrop") {
        w.tester.tapBackdrop();
      } else {
        w.tester.press(answer.how);
      }
      EXPECT_TRUE(probe->answered);
      EXPECT_EQ(probe->reply, answer.reply);
      EXPECT_EQ(w.tester.dialogCount(), 0u);
    }
  }
}

// Fault: a request that no user action caused reaching the prompt or being granted.
TEST_F(Ready, RequestsTheUserDidNotInitiateAreDeniedWithoutAPrompt) {
  for (int number = 0; number < 7; ++number) {
    const auto kind = static_cast<PermissionKind>(number);
    // The address is the default one inside the service, so the missing user action is the only
    // ground for refusal.
    auto probe = request(kind, /*userInitiated=*/false);
    EXPECT_TRUE(probe->answered);
    EXPECT_EQ(probe->reply, webview::PermissionDecision::deny) << kKindNames[static_cast<std::size_t>(kind)];
    EXPECT_EQ(w.tester.dialogCount(), 0u);
  }
}

// Fault: a site that a link or pop-up brought into the view getting a device
// through a prompt that speaks for the service.
TEST_F(Ready, PagesOutsideTheServiceAreDeniedWithoutAPrompt) {
  // Each address misses the service's origin in its own way: another host, http for https, port
  // 8443, the service's name as user info before the @, the name as a prefix of a longer host, and
  // two with no host at all. A plain prefix comparison would let several through.
  for (const char* address : {"https://elsewhere.test/login", "http://workspace.test/login",
                              "https://workspace.test:8443/login", "https://workspace.test@elsewhere.test/",
                              "https://workspace.test.elsewhere.test/", "about:blank", ""}) {
    auto probe = request(PermissionKind::microphone, true, address);
    EXPECT_EQ(probe->reply, webview::PermissionDecision::deny) << address;
    EXPECT_EQ(w.tester.dialogCount(), 0u) << address;
  }
}

TEST_F(Ready, LaterPromptOpensOnTopAndIsAnsweredFirst) {
  auto first = request(PermissionKind::microphone, true, "https://workspace.test/calls?room=1");
  // Host case, the explicit default port 443, the path and the fragment do not change the origin,
  // so this must be prompted for like the first.
  auto second = request(PermissionKind::microphone, true, "https://WORKSPACE.test:443/settings#audio");
  ASSERT_EQ(w.tester.dialogCount(), 2u);
  // The same request from another address reads the same, word for word.
  EXPECT_EQ(w.tester.topDialog()->secondaryText, promptText("microphone"));

  // Both prompts offer Allow. The press must reach the top one, which belongs to the second
  // request.
  w.tester.press("Allow");
  EXPECT_TRUE(second->answered);
  EXPECT_EQ(second->reply, webview::PermissionDecision::allow);
  EXPECT_FALSE(first->answered);
  ASSERT_EQ(w.tester.dialogCount(), 1u);

  // The answers differ on purpose of the check: allow for the second and deny for the first, so
  // swapped replies would show.
  w.tester.press("Deny");
  EXPECT_EQ(first->reply, webview::PermissionDecision::deny);
  EXPECT_EQ(w.tester.dialogCount(), 0u);
}

TEST_F(Ready, DecisionsAreNotRemembered) {
  auto first = request(PermissionKind::camera);
  w.tester.press("Allow");
  // Same kind and same address as the request just allowed, so a stored decision would answer it
  // with no dialog.
  auto second = request(PermissionKind::camera);
  EXPECT_EQ(w.tester.dialogCount(), 1u) << "the second request must be asked again";
  w.tester.press("Deny");
  EXPECT_EQ(first->reply, webview::PermissionDecision::allow);
  EXPECT_EQ(second->reply, webview::PermissionDecision::deny);
}

TEST_F(Ready, PromptsChangeNoWorkspaceStateAndTheWorkspaceDoesNotCloseThem) {
  auto probe = request(PermissionKind::geoLocation);
  // Taken with the prompt open, as the base for the comparison at the end.
  const auto before = w.now();
  w.controller().raiseLoadError(webview::WebErrorStatus::serverUnreachable);
  w.controller().raiseHistoryChanged(true);
  w.tester.pump();
  EXPECT_EQ(w.tester.dialogCount(), 1u);
  w.tester.press("Allow");
  EXPECT_EQ(probe->reply, webview::PermissionDecision::allow);
  // Proves that the two events did reach the workspace, so the prompt stayed open through a real
  // change of state.
  EXPECT_NE(w.now(), before);
  EXPECT_EQ(w.now().errorMessage, "The workspace could not be loaded: WebErrorStatusServerUnreachable");
}

// Removal while the prompt is open ends it as dismissed: deny.
TEST_F(Ready, RemovalWhilePromptIsOpenDenies) {
  auto probe = request(PermissionKind::microphone);
  ASSERT_EQ(w.tester.dialogCount(), 1u);
  // The pump after the removal lets the dismissed prompt deliver its reply before the probe is
  // read.
  w.tester.unmount();
  w.tester.pump();
  EXPECT_TRUE(probe->answered);
  EXPECT_EQ(probe->reply, webview::PermissionDecision::deny);
}

// A request the engine still raises after the screen has gone gets no
// prompt and no grant.
TEST_F(Ready, RequestAfterTheScreenHasGoneIsNotGranted) {
  w.tester.unmount();
  w.tester.pump();
  auto probe = w.controller().requestPermission({"https://workspace.test/page", webview::PermissionKind::microphone, true});
  w.tester.pump();
  // Either deny or none passes here; the model test is stricter and expects none once the
  // controller is released.
  EXPECT_NE(probe->reply, webview::PermissionDecision::allow);
  EXPECT_EQ(w.tester.dialogCount(), 0u);
}

TEST(PermissionPrompt, RequestBeforeTheSurfaceWasShownGetsNoDecision) {
  Workspace w;
  w.mount();
  // The surface is placed once the pop-up policy is set, as the load is asked for.
  w.startUpThrough(CallKind::setBackgroundColor);
  auto probe = w.controller().requestPermission({"https://workspace.test/page", webview::PermissionKind::microphone, true});
  w.tester.pump();
  EXPECT_TRUE(probe->answered);
  EXPECT_EQ(probe->reply, webview::PermissionDecision::none);
  EXPECT_EQ(w.tester.dialogCount(), 0u);
}

}  // namespace
}  // namespace vd::testing
