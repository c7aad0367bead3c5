// The page's tools around the workspace: the find bar, the bubble with the
// address of the link under the pointer, and a download's progress; what
// the workspace asks of the engine and what it draws.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screens/page_tools.h"
#include "ui/link_bubble.h"
#include "workspace_fixture.h"

namespace vd::testing {
namespace {

using ui::NodeKind;
using ui::Shortcut;
using webview::Download;
using webview::DownloadState;
using webview::FindResult;

// Checks the texts for find counts and downloads, the find bar, link bubble and download progress
// as the workspace draws them, and the corner the bubble chooses. The text and corner checks call
// plain functions with fixed values. The others start a workspace, call a handler on the drawn
// node or raise an engine event, pump, and then look the node up again in the new tree. Searches
// are also judged by the calls the engine received, in their order.
TEST(PageTools, TextsTable) {
  struct CountCase {
    std::optional<FindResult> result;
    std::string text;
  };
  // No result yet gives an empty text, while a result of zero matches says so. The pair is the
  // selected match and the total, and the first is kept within 1 and the total: 9 of 5 reads "5 of
  // 5".
  const std::vector<CountCase> counts = {
      {std::nullopt, ""}, {FindResult{0, 0}, "No results"}, {FindResult{3, 12}, "3 of 12"},
      // A count before the engine placed its selection still reads as the first.
      {FindResult{0, 5}, "1 of 5"}, {FindResult{9, 5}, "5 of 5"}};
  for (const auto& c : counts) EXPECT_EQ(screens::findCountText(c.result), c.text);

  struct DownloadCase {
    Download download;
    std::string text;
  };
  // The last two numbers are the bytes received and the bytes expected, with 0 for an unknown
  // total. 2500 of 10000 gives 25%; without a total the size is shown instead, and with nothing
  // received there is no figure at all. Finished and failed downloads ignore both numbers.
  const std::vector<DownloadCase> downloads = {
      {{1, DownloadState::running, "a.pdf", false, 0, 0}, "Downloading a.pdf\u2026"},
      {{1, DownloadState::running, "a.pdf", false, 0, 5000}, "Downloading a.pdf\u2026"},
      {{1, DownloadState::running, "a.pdf", false, 2500, 10000}, "Downloading a.pdf\u2026 25%"},
      {{1, DownloadState::running, "a.pdf", false, 3400000, 0}, "Downloading a.pdf\u2026 3.4 MB"},
      // A server that sends more than it promised: the size, never "130%".
      {{1, DownloadState::running, "a.pdf", false, 13000, 10000}, "Downloading a.pdf\u2026 13 KB"},
      {{1, DownloadState::running, "", false, 999, 0}, "Downloading a file\u2026 999 bytes"},
      {{1, DownloadState::finished, "a.pdf", true, 10000, 10000}, "Downloaded a.pdf"},
      {{1, DownloadState::failed, "a.pdf", false, 5, 10}, "Download failed: a.pdf"},
  };
  for (const auto& c : downloads) EXPECT_EQ(screens::downloadText(c.download), c.text);
  EXPECT_EQ(screens::byteSizeText(1), "1 byte");
  // Units are steps of 1000: 1,200,000,000 / 1,000,000,000 is 1.2, where steps of 1024 would give
  // 1.1.
  EXPECT_EQ(screens::byteSizeText(1'200'000'000), "1.2 GB");
}

// Starts each test with the page already shown, because the bar is drawn only over a page.
struct FindBar : ::testing::Test {
  Workspace w;
  void SetUp() override {
    w.startUp();
    w.web.setAutoComplete(true);
  }
  // Looked up anew on each use, since a pump may replace the nodes. It is null when no bar is
  // drawn, and key() and type() use it unchecked, so they may be called only while the bar is
  // there.
  const ui::Node* bar() const { return w.tester.find(NodeKind::FindBar); }
  void key(Shortcut s) {
    bar()->onShortcut(s);
    w.tester.pump();
  }
  void type(const std::string& text) {
    bar()->onTextChanged(text);
    w.tester.pump();
  }
  std::vector<std::string> findCalls() const {
    std::vector<std::string> out;
    for (const auto& c : w.calls()) {
      // "find" as a prefix also catches "findNext"; everything else, such as the start-up calls,
      // is dropped and the order is kept.
      if (c.starts_with("find") || c.starts_with("stopFinding")) out.push_back(c);
    }
    return out;
  }
};

TEST_F(FindBar, OpensSearchesStepsAndCloses) {
  ASSERT_NE(bar(), nullptr) << "the bar is there while closed, for its keys";
  EXPECT_FALSE(bar()->expand);
  EXPECT_EQ(bar()->label, "Find in page");
  EXPECT_EQ(bar()->shortcut, Shortcut::find);

  key(Shortcut::find);
  EXPECT_TRUE(bar()->expand);
  EXPECT_EQ(bar()->secondaryText, "");
  EXPECT_TRUE(findCalls().empty()) << "nothing to search for yet";

  type("ledger");
  w.controller().raiseFindResult({1, 3});
  w.tester.pump();
  EXPECT_EQ(bar()->text, "ledger");
  EXPECT_EQ(bar()->secondaryText, "1 of 3");
  // Stepping sends only a direction, and the count changes when the engine reports a new result.
  key(Shortcut::findNext);
  key(Shortcut::findPrevious);
  w.controller().raiseFindResult({0, 0});
  w.tester.pump();
  EXPECT_EQ(bar()->secondaryText, "No results");

  // Emptying the field ends the search in the engine and must also clear the "No results" left
  // from it.
  type("");
  EXPECT_EQ(bar()->secondaryText, "") << "no count without a search";
  type("ledger");
  // The bar's own onPressed closes it.
  bar()->onPressed();
  w.tester.pump();
  EXPECT_FALSE(bar()->expand);
  // A late answer for the closed search is not shown when it opens again.
  w.controller().raiseFindResult({2, 3});
  w.tester.pump();
  // The bar is closed here, so this key has to open it first. The late result of 2 of 3 must not
  // show up as its count.
  key(Shortcut::findNext);
  EXPECT_TRUE(bar()->expand);
  EXPECT_EQ(bar()->text, "ledger") << "the last search stays for the next time";
  EXPECT_EQ(bar()->secondaryText, "");

  // In order: the first typing, the two steps, the emptied field, the second typing, the close,
  // and the reopening. Opening the bar with an empty field adds no call, and neither do the
  // results.
  EXPECT_EQ(findCalls(), (std::vector<std::string>{"find(ledger)", "findNext(forward)", "findNext(backward)",
                                                   "stopFinding", "find(ledger)", "stopFinding",
                                                   // F3 on a closed bar opens it and searches afresh.
                                                   "find(ledger)"}));
}

TEST_F(FindBar, AnOpenBarSearchesEachNewPage) {
  key(Shortcut::find);
  type("ledger");
  w.controller().raiseFindResult({2, 3});
  w.controller().raiseLoadingState(webview::LoadingState::loading);
  w.tester.pump();
  EXPECT_EQ(bar()->secondaryText, "") << "the count of the page before";
  w.controller().raiseLoadingState(webview::LoadingState::navigationCompleted);
  w.tester.pump();
  // One search comes from typing and one from the new page. A third would mean that both loading
  // events start one.
  EXPECT_EQ(findCalls(), (std::vector<std::string>{"find(ledger)", "find(ledger)"}));
}

TEST_F(FindBar, OnlyOverAShownPage) {
  w.controller().raiseLoadError(webview::WebErrorStatus::connectionAborted);
  w.tester.pump();
  // The bar is taken out altogether, not merely closed, so its shortcuts have no node to act on.
  EXPECT_EQ(bar(), nullptr) << "the card covers the page: nothing to search";
  EXPECT_EQ(w.tester.find(NodeKind::LinkBubble), nullptr);
}

TEST_F(FindBar, TheLinkBubbleShowsTheAddressUnderThePointer) {
  const auto bubbleText = [&] {
    const ui::Node* bubble = w.tester.find(NodeKind::LinkBubble);
    return bubble ? bubble->text : std::string("<none>");
  };
  EXPECT_EQ(bubbleText(), "");
  w.controller().raiseHoveredLink("https://workspace.test/reports?q=1");
  w.tester.pump();
  EXPECT_EQ(bubbleText(), "https://workspace.test/reports?q=1");
  // The progress bar coming and going never moves the bar or the bubble.
  const auto layerOf = [&](NodeKind kind) {
    // Layers count from 0 at the bottom of the stack; -1 means there is no stack or no such layer.
    const ui::Node* stack = w.tester.find(NodeKind::Stack);
    for (std::size_t i = 0; stack && i < stack->children.size(); ++i) {
      if (stack->children[i].kind == kind) return static_cast<int>(i);
    }
    return -1;
  };
  const int barLayer = layerOf(NodeKind::FindBar);
  w.controller().raiseLoadingState(webview::LoadingState::loading);
  w.tester.pump();
  EXPECT_EQ(layerOf(NodeKind::FindBar), barLayer);
  // An empty address means that no link is under the pointer: the bubble stays in the tree and
  // loses its text.
  w.controller().raiseHoveredLink("");
  w.tester.pump();
  EXPECT_EQ(bubbleText(), "");
}

TEST_F(FindBar, ADownloadsProgressReachesTheSnackbar) {
  w.controller().raiseDownload({7, DownloadState::running, "big.iso", false, 0, 0});
  // Both events carry id 7 and arrive before a single pump, so the later one must win: 450 of 1000
  // is 45%.
  w.controller().raiseDownload({7, DownloadState::running, "big.iso", false, 450, 1000});
  w.tester.pump();
  const ui::Node* bar = w.tester.find(NodeKind::Snackbar);
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->text, "Downloading big.iso\u2026 45%");
}

// An engine that keeps the keyboard to itself offers each key to the
// window: the key reaches the renderer's shortcuts as the engine named it,
// the renderer's answer goes back to the engine, and a removed screen's
// page offers nothing any more.
TEST_F(FindBar, KeysPressedInThePageReachTheWindowsShortcuts) {
  const webview::PageKey ctrlShiftG{0x47, {.ctrl = true, .shift = true}};
  // No keyHandler is set yet, so the key is offered, refused and handed back to the page.
  EXPECT_FALSE(w.controller().pressKeyInPage(ctrlShiftG)) << "no shortcut took it: the page gets it";
  // Takes whatever key it is offered, so the answers below depend only on whether a key gets this
  // far.
  w.tester.keyHandler = [](const ui::NativeKey&) { return true; };
  EXPECT_TRUE(w.controller().pressKeyInPage({0x25, {.alt = true}}));
  // The refused key is recorded too, hence two entries.
  ASSERT_EQ(w.tester.offeredKeys.size(), 2u);
  EXPECT_EQ(w.tester.offeredKeys[0].code, 0x47u);
  EXPECT_EQ(w.tester.offeredKeys[0].modifiers, (ui::KeyModifiers{.ctrl = true, .shift = true}));
  EXPECT_EQ(w.tester.offeredKeys[1].modifiers, (ui::KeyModifiers{.alt = true}));
  w.tester.unmount();
  w.tester.pump();
  // The handler would still say yes, so false here shows that the key was not passed on; the
  // unchanged count below confirms it.
  EXPECT_FALSE(w.controller().pressKeyInPage(ctrlShiftG));
  EXPECT_EQ(w.tester.offeredKeys.size(), 2u);
}

TEST(LinkBubblePlace, KeepsOutOfThePointersWay) {
  // The bubble covers x 8 to 308 and y 560 to 584. The pointer at (100, 570) is inside, so the
  // bubble goes to the other end. (4, 556) lies 4 px outside on both axes and still counts as too
  // near, while (320, 570) is 12 px past the right edge and leaves the bubble where it is. Without
  // a pointer position it stays at the start.
  const ui::Rect atStart{8, 560, 300, 24};
  EXPECT_EQ(ui::linkBubbleCorner(atStart, std::nullopt), ui::BubbleCorner::bottomStart);
  EXPECT_EQ(ui::linkBubbleCorner(atStart, ui::Point{400, 300}), ui::BubbleCorner::bottomStart);
  EXPECT_EQ(ui::linkBubbleCorner(atStart, ui::Point{100, 570}), ui::BubbleCorner::bottomEnd);
  EXPECT_EQ(ui::linkBubbleCorner(atStart, ui::Point{4, 556}), ui::BubbleCorner::bottomEnd) << "the room round it";
  EXPECT_EQ(ui::linkBubbleCorner(atStart, ui::Point{320, 570}), ui::BubbleCorner::bottomStart);
}

}  // namespace
}  // namespace vd::testing
