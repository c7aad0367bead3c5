#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "app/client_folders.h"

namespace vd::app {

namespace {

constexpr const char* kFolderName = "velorin-duvoru";

std::string homeFolder() {
  // An empty or relative HOME names no folder; the user database still does.
  if (const char* home = std::getenv("HOME"); home && *home == '/') return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] == '/') {
    return found->pw_dir;
  }
  throw std::runtime_error("no home folder for this user");
}

// The XDG rule: a relative value is invalid and is ignored.
std::string baseFolder(const char* variable, const char* homeRelative) {
  if (const char* value = std::getenv(variable); value && *value == '/') return value;
  return homeFolder() + homeRelative;
}

}  // namespace

ClientFolders clientFolders() {
  return {baseFolder("XDG_DATA_HOME", "/.local/share") + "/" + kFolderName,
          baseFolder("XDG_CACHE_HOME", "/.cache") + "/" + kFolderName};
}

}  // namespace vd::app
