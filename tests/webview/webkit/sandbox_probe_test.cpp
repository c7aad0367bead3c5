// The engine's sandbox check, against the real bwrap: whatever way the
// client ends while the check runs, nothing of the check stays behind.
#include "webview/webkit/preflight.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <istream>
#include <string>
#include <thread>
#include <vector>

namespace vd::webview::webkit {
namespace {

constexpr const char* kBwrap = "/usr/bin/bwrap";

// Processes whose environment holds `entry`, wherever they were reparented.
std::vector<std::string> processesWith(const std::string& entry) {
  std::vector<std::string> found;
  for (const auto& dir : std::filesystem::directory_iterator("/proc")) {
    const auto name = dir.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream environ(dir.path() / "environ", std::ios::binary);
    bool marked = false;
    for (std::string variable; std::getline(environ, variable, '\0');) marked = marked || variable == entry;
    if (!marked) continue;
    std::ifstream cmdline(dir.path() / "cmdline", std::ios::binary);
    std::string line((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    for (auto& c : line) c = c == '\0' ? ' ' : c;
    found.push_back(name + ": " + line);
  }
  return found;
}

// A launcher, a session's end or a benchmark stops the client with SIGTERM
// to its whole process group, at any moment, also while the check starts.
TEST(SandboxProbe, ASigtermToTheClientsGroupLeavesNoSandboxBehind) {
  if (access(kBwrap, X_OK) != 0) GTEST_SKIP() << "no " << kBwrap;
  const std::string mark = "VELORIN_PROBE_TEST=" + std::to_string(getpid());
  for (int round = 0; round < 150; ++round) {
    const pid_t client = fork();
    ASSERT_GE(client, 0);
    if (client == 0) {
      setpgid(0, 0);
      putenv(const_cast<char*>(mark.c_str()));
      auto probe = SandboxProbe::start(kBwrap);
      pause();
      _exit(0);
    }
    setpgid(client, client);
    std::this_thread::sleep_for(std::chrono::microseconds(500 * (round % 40)));
    killpg(client, SIGTERM);
    int status = 0;
    waitpid(client, &status, 0);
  }
  std::vector<std::string> left;
  // The chain ends within a moment of its parent; a leftover never does.
  for (int i = 0; i < 20; ++i) {
    left = processesWith(mark);
    if (left.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  for (const auto& p : left) kill(std::stoi(p.substr(0, p.find(':'))), SIGKILL);
  EXPECT_EQ(left, std::vector<std::string>{});
}

}  // namespace
}  // namespace vd::webview::webkit
