#include "webview/folder_check.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace vd::webview {

namespace {

constexpr const char* kReopen = ", then reopen Velorin Duvoru.";

std::string describe(int error) { return std::strerror(error); }

std::string utf8(const std::filesystem::path& path) {
  const auto text = path.u8string();
  return std::string(text.begin(), text.end());
}

// mkdir -p. On POSIX each new level is private to the user; on Windows a new
// folder takes the access rules of the user's own folder it is made in.
int makeFolders(const std::filesystem::path& folder) {
#ifdef _WIN32
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error && !std::filesystem::is_directory(folder)) return error.value() ? error.value() : EIO;
  return 0;
#else
  const std::string path = folder.string();
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string prefix = path.substr(0, slash);
    if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    if (slash == std::string::npos) return 0;
  }
#endif
}

// Writes a new file in `folder` and removes it again; the errno of the
// failure, 0 when it could. Permission bits do not tell a read-only file
// system, and an administrator passes them all: only a real write answers.
int writeProbe(const std::filesystem::path& folder) {
  std::random_device random;
  for (int attempt = 0; attempt < 16; ++attempt) {
    const auto probe = folder / (".velorin-write-check-" + std::to_string(random()));
#ifdef _WIN32
    const int fd = _wopen(probe.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
    const int fd = ::open(probe.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
#endif
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return errno;
    }
#ifdef _WIN32
    _close(fd);
#else
    ::close(fd);
#endif
    std::error_code ignored;
    std::filesystem::remove(probe, ignored);
    return 0;
  }
  return EEXIST;
}

std::optional<std::string> checkFolder(const std::string& text, std::uint64_t minimumFree) {
  const auto folder = std::filesystem::path(std::u8string(text.begin(), text.end()));
  if (text.empty() || !folder.is_absolute()) return std::nullopt;
  const std::string name = utf8(folder);
  if (const int error = makeFolders(folder); error != 0) {
    return "Velorin Duvoru cannot create its folder " + name + " (" + describe(error) + "). Fix this" + kReopen;
  }
  if (const int error = writeProbe(folder); error != 0) {
#ifdef EDQUOT
    const bool full = error == ENOSPC || error == EDQUOT;
#else
    const bool full = error == ENOSPC;
#endif
    if (full) return "There is no free space left for Velorin Duvoru in " + name + ". Free some space" + kReopen;
    return "Velorin Duvoru cannot write to its folder " + name + " (" + describe(error) + "). Make it writable" +
           kReopen;
  }
  std::error_code error;
  const auto space = std::filesystem::space(folder, error);
  if (!error && space.available < minimumFree) {
    return "There is not enough free space for Velorin Duvoru in " + name + " (" +
           std::to_string(space.available / (1024 * 1024)) + " MB free, at least " +
           std::to_string(minimumFree / (1024 * 1024)) + " MB needed). Free some space" + kReopen;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> checkFolders(const std::vector<std::string>& folders, std::uint64_t minimumFree) {
  for (const auto& folder : folders) {
    if (auto problem = checkFolder(folder, minimumFree)) return problem;
  }
  return std::nullopt;
}

}  // namespace vd::webview
