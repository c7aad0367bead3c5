// The shared rules for a saved download: which files are never offered to
// the desktop to open, and when a body that ended fell short of its promise.
#include <gtest/gtest.h>

#include "webview/download_file.h"
#include "webview/load_tracker.h"

namespace vd::webview {
namespace {

// Fault: "Open" on a downloaded program ran it, one click from any page.
TEST(DownloadFile, ProgramsScriptsAndShortcutsAreNeverOpenedOnlyShown) {
  const struct {
    const char* name;
    bool program;
  } cases[] = {
      {"setup.exe", true},          {"SETUP.EXE", true},        {"run.cmd", true},
      {"run.bat", true},            {"tool.ps1", true},         {"invoice.js", true},
      {"macro.vbs", true},          {"page.hta", true},         {"installer.msi", true},
      {"link.lnk", true},           {"site.url", true},         {"disk.iso", true},
      {"app.jar", true},            {"settings.reg", true},     {"screen.scr", true},
      // Windows reads a name without its trailing dots and spaces.
      {"setup.exe. . ", true},      {"report.pdf", false},      {"notes.txt", false},
      {"archive.zip", false},       {"photo.jpeg", false},      {"exe", false},
      {"report.exe.pdf", false},    {"no-extension", false},    {".bashrc", false},
  };
  for (const auto& c : cases) EXPECT_EQ(mayRunAsProgram(c.name), c.program) << c.name;
}

// Fault: a download or a page that the server cut short was reported as
// finished, and a truncated file was offered as the file.
TEST(DownloadFile, ABodyCameShortOnlyOfALengthThatWasPromised) {
  const struct {
    std::uint64_t received;
    std::int64_t promised;
    bool shortBody;
  } cases[] = {
      {1000, 2048, true}, {0, 1, true},      {2048, 2048, false},
      {4096, 2048, false}, {500, 0, false},  {500, -1, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cameShort(c.received, c.promised), c.shortBody) << c.received << " of " << c.promised;
  }
}

}  // namespace
}  // namespace vd::webview
