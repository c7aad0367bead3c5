// What can be checked before the engine starts. WebKitGTK ends the whole
// process, with no way to catch it, when its sandbox or its helper programs
// cannot start: the window would vanish after a few seconds of spinner. The
// usual causes can be seen beforehand: a folder it must write to is read-only
// or full (its sandbox writes a small file into the runtime folder, which is
// the cache folder when XDG_RUNTIME_DIR is unset), or the sandbox program
// cannot run at all. Each gives a message for the card instead.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace vd::webview::webkit {

// The folders the engine writes to, for checkFolders (webview/folder_check.h):
// the client's data and cache folders, and the user's runtime folder.
std::vector<std::string> engineFolders(const std::string& dataFolder, const std::string& cacheFolder);

// The sandbox program, run once with the kinds of isolation the engine asks
// of it. Started early and in the background (it takes tens of milliseconds),
// and waited for only when the engine is about to load.
class SandboxProbe {
 public:
  // `program` is the engine's sandbox helper, by the absolute path WebKitGTK
  // was built with.
  static SandboxProbe start(const char* program = "/usr/bin/bwrap");
  SandboxProbe(SandboxProbe&& other) noexcept;
  SandboxProbe& operator=(SandboxProbe&&) = delete;
  ~SandboxProbe();

  // Waits for the run; the card's message when it failed.
  std::optional<std::string> result();

 private:
  SandboxProbe() = default;
  std::string program_;
  pid_t pid_ = -1;
  std::optional<std::string> problem_;
};

}  // namespace vd::webview::webkit
