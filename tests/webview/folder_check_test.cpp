// The engine's folders checked before it starts, on real folders: the card's
// message for each problem, and nothing left behind when all is well.
#include "webview/folder_check.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>

namespace vd::webview {
namespace {

namespace fs = std::filesystem;

// Runs the folder check on real folders below a root of each test's own, named after the test and
// the run's seed. The check takes the folders and the free bytes needed, and returns either
// nothing or the text for the card. The root is cleared before a test as well as after it, so
// remains of an interrupted run cannot affect the result.
struct FolderCheck : ::testing::Test {
  fs::path root = fs::temp_directory_path() / ("velorin-folder-check-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
  void SetUp() override {
    fs::remove_all(root);
    fs::create_directories(root);
  }
  void TearDown() override { fs::remove_all(root); }
};

TEST_F(FolderCheck, MissingFoldersAreMadeAndNothingIsLeftInThem) {
  const auto profile = root / "data" / "velorin-duvoru";
  // Zero bytes needed keeps free space out of this test.
  EXPECT_EQ(checkFolders({profile.string(), (root / "cache").string()}, 0), std::nullopt);
  EXPECT_TRUE(fs::is_directory(profile));
  EXPECT_TRUE(fs::is_empty(profile)) << "the write check left its file";
  EXPECT_EQ(checkFolders({"relative/folder"}, 0), std::nullopt) << "left to the engine";
}

TEST_F(FolderCheck, EachProblemSaysWhatToDo) {
  std::ofstream(root / "file") << "x";
  // A folder cannot be made below a plain file, so this path fails.
  const auto blocked = (root / "file" / "profile").string();
  const auto cannotCreate = checkFolders({(root / "fine").string(), blocked}, 0);
  ASSERT_TRUE(cannotCreate.has_value());
  EXPECT_TRUE(cannotCreate->starts_with("Velorin Duvoru cannot create its folder " + blocked + " (")) << *cannotCreate;
  EXPECT_TRUE(cannotCreate->ends_with("). Fix this, then reopen Velorin Duvoru.")) << *cannotCreate;

  // No disk has this many bytes free, so the space check must fail on any machine.
  const auto full = checkFolders({root.string()}, std::numeric_limits<std::uint64_t>::max());
  ASSERT_TRUE(full.has_value());
  EXPECT_TRUE(full->starts_with("There is not enough free space for Velorin Duvoru in " + root.string() + " (")) << *full;
  EXPECT_TRUE(full->ends_with("MB needed). Free some space, then reopen Velorin Duvoru.")) << *full;
}

}  // namespace
}  // namespace vd::webview
