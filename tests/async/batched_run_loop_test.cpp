#include "async/batched_run_loop.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace vd::async {
namespace {

// A host loop whose turns the test runs by hand; it can refuse to be asked.
class TurnByHand final : public BatchedRunLoop {
 public:
  int turnsAsked = 0;
  bool refuse = false;

  bool takeTurn() {
    if (turnsAsked == turnsTaken_) return false;
    ++turnsTaken_;
    runBatch();
    return true;
  }

 private:
  bool requestTurn() override {
    if (refuse) return false;
    ++turnsAsked;
    return true;
  }
  int turnsTaken_ = 0;
};

TEST(BatchedRunLoop, ATurnRunsWhatWasQueuedWhenItBeganAndWorkItPostsGetsTheNextTurn) {
  TurnByHand loop;
  std::vector<std::string> ran;
  loop.post([&] {
    ran.push_back("a");
    loop.post([&] { ran.push_back("c"); });
  });
  loop.post([&] { ran.push_back("b"); });
  EXPECT_EQ(loop.turnsAsked, 1);  // one turn for both

  ASSERT_TRUE(loop.takeTurn());
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(loop.pending(), 1u);
  EXPECT_EQ(loop.turnsAsked, 2);  // asked when the first turn ended, not inside it

  ASSERT_TRUE(loop.takeTurn());
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_FALSE(loop.takeTurn());  // nothing left, no turn asked
}

TEST(BatchedRunLoop, ATurnThatCouldNotBeAskedForIsAskedForAgainByTheNextPost) {
  TurnByHand loop;
  int ran = 0;
  loop.refuse = true;
  loop.post([&] { ++ran; });
  EXPECT_EQ(loop.turnsAsked, 0);
  loop.refuse = false;
  loop.post([&] { ++ran; });
  EXPECT_EQ(loop.turnsAsked, 1);
  ASSERT_TRUE(loop.takeTurn());
  EXPECT_EQ(ran, 2);
}

TEST(BatchedRunLoop, WorkThatThrowsLeavesTheLoopAskingForTurns) {
  TurnByHand loop;
  bool later = false;
  loop.post([&] {
    loop.post([&] { later = true; });
    throw std::runtime_error("failed");
  });
  EXPECT_THROW(loop.takeTurn(), std::runtime_error);
  ASSERT_TRUE(loop.takeTurn());
  EXPECT_TRUE(later);
}

}  // namespace
}  // namespace vd::async
