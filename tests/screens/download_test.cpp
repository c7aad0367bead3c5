// Downloads: the file the backend reserves in the Downloads folder, and the
// snackbar with which the workspace tells what became of it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "webview/download_file.h"
#include "workspace_fixture.h"

namespace vd::testing {
namespace {

namespace fs = std::filesystem;
using ui::NodeKind;
using webview::Download;
using webview::DownloadState;

// Checks download handling from the file name up to what the user sees. The first tests call the
// naming and reservation functions directly, on plain strings and on a temporary folder. The rest
// start a scripted workspace, raise a download event or an approval request on its controller, and
// pump before reading the drawn nodes, because the screen takes up news only then. What went back
// to the engine is read from the recorded calls or from the probe that a request returns.
TEST(DownloadFile, SafeNameTable) {
  struct Case {
    std::string suggested;
    std::string name;
  };
  // Only the part after the last slash or backslash survives, then leading dots and trailing dots
  // and spaces go, and control bytes turn into underscores. So "../../.bashrc" becomes ".bashrc"
  // and then "bashrc", while "..", "" and " . " have nothing left and become "download". The
  // literal with \x7f is split in two because the "c" after it would otherwise be read as a
  // further hex digit.
  const std::vector<Case> cases = {
      {"report.pdf", "report.pdf"},
      {"../../.bashrc", "bashrc"},
      {"/etc/passwd", "passwd"},
      {"C:\\Users\\x\\evil.exe", "evil.exe"},
      {"..", "download"},
      {"", "download"},
      {" . ", "download"},
      {"name. . ", "name"},
      {std::string("a\nb\x7f" "c\x01.txt"), "a_b_c_.txt"},
      {".hidden", "hidden"},
      {"caf\xc3\xa9 menu.pdf", "caf\xc3\xa9 menu.pdf"},
  };
  for (const auto& c : cases) EXPECT_EQ(webview::safeFileName(c.suggested), c.name) << c.suggested;

  // Long names keep their extension and are never cut inside a character.
  std::string longName;
  for (int i = 0; i < 150; ++i) longName += "\xc3\xa9";  // 300 bytes
  // With the extension the name has 304 bytes, so it must be shortened to fit the 200 checked
  // below.
  const auto cut = webview::safeFileName(longName + ".pdf");
  EXPECT_LE(cut.size(), 200u);
  // Each é is two bytes. Of 200 bytes, ".pdf" takes 4 and leaves 196, room for 98 whole
  // characters; a cut at an odd byte would leave a lone \xc3 before the dot and fail here.
  EXPECT_TRUE(cut.ends_with("\xc3\xa9.pdf")) << cut;
}

// Gives each test an empty directory of its own, so the numbers in reserved names depend only on
// the files the test puts there.
struct Folder : ::testing::Test {
  fs::path dir;
  void SetUp() override {
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    dir = fs::temp_directory_path() / ("velorin-downloads-" + std::to_string(stamp));
    // create_directory returns false for a directory that already exists, so a name collision
    // stops the test instead of letting old files shift the numbering.
    ASSERT_TRUE(fs::create_directory(dir));
  }
  // remove_all deletes a symbolic link itself and not what it points to, so the link made in the
  // test below is cleared without reaching outside the folder.
  void TearDown() override { fs::remove_all(dir); }
  // A file that cannot be opened reads as an empty string, so a comparison with "kept" also fails
  // when the file has vanished.
  std::string read(const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(Folder, ReservationsNeverReplaceOrFollowWhatIsThere) {
  // The stream is a temporary: it is closed at the end of the statement, so the text is on disk
  // before any name is reserved.
  std::ofstream(dir / "report.pdf") << "kept";
  // A link where the next name would go, pointing out of the folder. (Windows
  // lets only privileged users make one; there the name is taken by a file.)
  const fs::path outside = dir.parent_path() / (dir.filename().string() + "-outside");
  std::error_code noLink;
  // The target is never created, so the link dangles: fs::exists would call the name free, and an
  // ordinary open for writing would create the file outside the folder. The error_code overload
  // reports a refusal instead of throwing.
  fs::create_symlink(outside, dir / "report (1).pdf", noLink);
  if (noLink) std::ofstream(dir / "report (1).pdf") << "kept";

  std::vector<fs::path> made;
  // Each reservation leaves its file behind, so the same request must move on by one every time.
  // "report.pdf" and "report (1).pdf" are taken, which makes (2) the first free number.
  for (int i = 0; i < 3; ++i) {
    auto path = webview::reserveFile(dir, "report.pdf");
    ASSERT_TRUE(path.has_value());
    made.push_back(*path);
  }
  EXPECT_EQ(made, (std::vector<fs::path>{dir / "report (2).pdf", dir / "report (3).pdf", dir / "report (4).pdf"}));
  EXPECT_EQ(read(dir / "report.pdf"), "kept");
  EXPECT_FALSE(fs::exists(outside)) << "the link was followed";
  EXPECT_EQ(webview::reserveFile(dir, "notes"), dir / "notes");
  // Without an extension the number goes at the very end.
  EXPECT_EQ(webview::reserveFile(dir, "notes"), dir / "notes (1)");
  EXPECT_EQ(webview::reserveFile(dir / "missing", "x.txt"), std::nullopt);
}

// --- the snackbar

struct SnackbarShown {
  std::string text;
  std::vector<std::string> actions;
  bool closable = false;
  friend bool operator==(const SnackbarShown&, const SnackbarShown&) = default;
};

// An empty optional means that no snackbar is drawn, which is different from one with an empty
// text.
std::optional<SnackbarShown> snackbar(const Tester& t) {
  const ui::Node* bar = t.find(NodeKind::Snackbar);
  if (!bar) return std::nullopt;
  // The bar's own onPressed is its close button, so a bar without that handler counts as not
  // closable.
  SnackbarShown s{bar->text, {}, static_cast<bool>(bar->onPressed)};
  for (const auto& action : bar->children) s.actions.push_back(action.text);
  return s;
}

TEST(DownloadSnackbar, SaysWhatBecameOfTheLatestDownload) {
  struct Case {
    Download download;
    SnackbarShown shown;
  };
  // The two entries with id 1 are one download going from running to finished. The last field
  // decides whether a finished file gets "Open" besides "Show in folder"; running and failed
  // downloads offer no action, and an empty name reads "a file".
  const Case cases[] = {
      {{1, DownloadState::running, "report.pdf", false}, {"Downloading report.pdf\u2026", {}, true}},
      {{1, DownloadState::finished, "report.pdf", true}, {"Downloaded report.pdf", {"Open", "Show in folder"}, true}},
      // A program is only ever shown in its folder.
      {{2, DownloadState::finished, "setup.sh", false}, {"Downloaded setup.sh", {"Show in folder"}, true}},
      {{3, DownloadState::failed, "big.iso", false}, {"Download failed: big.iso", {}, true}},
      {{4, DownloadState::failed, "", false}, {"Download failed: a file", {}, true}},
  };
  Workspace w;
  w.startUp();
  EXPECT_EQ(snackbar(w.tester), std::nullopt);
  // One workspace takes all the cases in turn, so each event must also replace the text and
  // buttons left by the one before.
  for (const auto& c : cases) {
    w.controller().raiseDownload(c.download);
    w.tester.pump();
    EXPECT_EQ(snackbar(w.tester), std::optional<SnackbarShown>(c.shown)) << c.shown.text;
  }
  // The page is not rebuilt for it.
  EXPECT_EQ(w.tester.surfaceCreations(), 1u);
}

TEST(DownloadSnackbar, ActionsOpenTheFileOrItsFolderAndCloseDismissesUntilTheNextNews) {
  Workspace w;
  w.startUp();
  w.web.setAutoComplete(true);
  w.controller().raiseDownload({5, DownloadState::finished, "report.pdf", true});
  w.tester.pump();
  w.tester.press("Open");
  w.tester.press("Show in folder");
  const auto calls = w.calls();
  // The record also holds the start-up calls, so only its last two entries are compared. The 5 is
  // the id raised above.
  EXPECT_EQ(std::vector<std::string>(calls.end() - 2, calls.end()),
            (std::vector<std::string>{"openDownload(5,file)", "openDownload(5,folder)"}));

  // The handler is copied out first, so it stays valid even if calling it replaces the node it
  // came from.
  auto close = w.tester.find(NodeKind::Snackbar)->onPressed;
  close();
  w.tester.pump();
  EXPECT_EQ(snackbar(w.tester), std::nullopt);
  // Closing the snackbar leaves the page's state alone: it is still loading, since no completed
  // navigation was raised.
  EXPECT_EQ(w.now(), (Shown{.isReady = true, .isLoading = true, .canGoBack = false, .errorMessage = std::nullopt}));

  w.controller().raiseDownload({6, DownloadState::running, "b.zip", false});
  w.tester.pump();
  EXPECT_TRUE(snackbar(w.tester).has_value());
}

TEST(DownloadSnackbar, ShowsOverTheCardAndBeforeTheViewIsReadyAndNeverAfterRemoval) {
  Workspace w;
  w.mount();
  // Told from the first attachment, before the start-up sequence has subscribed anything.
  w.controller().raiseDownload({1, DownloadState::running, "a.txt", false});
  w.tester.pump();
  EXPECT_TRUE(snackbar(w.tester).has_value());
  // Start-up goes on with the snackbar already showing.
  w.startUpThrough(CallKind::loadUrl);
  w.controller().raiseLoadError(webview::WebErrorStatus::cannotConnect);
  w.tester.pump();
  ASSERT_TRUE(w.now().errorMessage.has_value());
  const ui::Node* stack = w.tester.find(NodeKind::Stack);
  ASSERT_NE(stack, nullptr);
  EXPECT_EQ(stack->children.back().kind, NodeKind::Snackbar) << "the snackbar is the top layer";
  // The card keeps its two ways out; the snackbar adds no button to it.
  EXPECT_EQ(panelMessage(w.tester), std::string("The workspace could not be loaded: WebErrorStatusCannotConnect"));

  w.tester.unmount();
  w.tester.pump();
  // Counted after the pump that handles the removal, so a higher number below could come only from
  // the late download event.
  const auto renders = w.tester.renderCount();
  w.controller().raiseDownload({1, DownloadState::finished, "a.txt", true});
  w.tester.pump();
  EXPECT_EQ(w.tester.renderCount(), renders);
}

// --- the prompt for a download nobody clicked for

TEST(DownloadPrompt, NamesTheFileAndTheSiteAndSavesOnlyOnSave) {
  struct Case {
    const char* how;
    bool save;
  };
  // "backdrop" is no button label but stands for a tap beside the dialog, which must count as a
  // refusal.
  const Case cases[] = {{"Save", true}, {"Don't save", false}, {"backdrop", false}};
  Workspace w;
  w.startUp();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    auto probe = w.controller().requestDownloadApproval({"report.pdf", "workspace.test:8443"});
    w.tester.pump();
    ASSERT_EQ(w.tester.dialogCount(), 1u);
    const ui::Node* dialog = w.tester.topDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->kind, NodeKind::AlertDialog);
    EXPECT_EQ(dialog->text, "Save this file?");
    EXPECT_EQ(dialog->secondaryText,
              "workspace.test:8443 wants to save \u201creport.pdf\u201d to your Downloads folder.");
    // Stops the test before the two buttons are indexed.
    ASSERT_EQ(dialog->children.size(), 2u);
    EXPECT_EQ(dialog->children[0].text, "Don't save");
    EXPECT_EQ(dialog->children[1].kind, NodeKind::FilledButton);
    EXPECT_EQ(dialog->children[1].text, "Save");
    EXPECT_FALSE(probe->answered) << "answered before the user chose";
    if (std::string(c.how) == "backdrop") {
      w.tester.tapBackdrop();
    } else {
      w.tester.press(c.how);
    }
    EXPECT_TRUE(probe->answered);
    EXPECT_EQ(probe->save, c.save);
    // The next round expects exactly one dialog, so each prompt must be closed by its answer.
    EXPECT_EQ(w.tester.dialogCount(), 0u);
  }
}

// Fault: a file saved for a workspace that is gone, or with nobody to ask.
TEST(DownloadPrompt, NothingIsSavedWithoutAWorkspaceToAsk) {
  Workspace w;
  w.startUp();
  auto open = w.controller().requestDownloadApproval({"a.txt", "workspace.test"});
  w.tester.pump();
  ASSERT_EQ(w.tester.dialogCount(), 1u);
  w.tester.unmount();
  w.tester.pump();
  // Checked apart from the reply: the save flag alone might not tell a refusal from a request
  // still waiting.
  EXPECT_TRUE(open->answered);
  EXPECT_FALSE(open->save);
  // With no workspace left to show a prompt, the request must still be answered, and with a
  // refusal.
  auto later = w.controller().requestDownloadApproval({"b.txt", "workspace.test"});
  w.tester.pump();
  EXPECT_TRUE(later->answered);
  EXPECT_FALSE(later->save);
}

}  // namespace
}  // namespace vd::testing
