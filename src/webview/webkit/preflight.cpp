#include "webview/webkit/preflight.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

extern char** environ;

namespace vd::webview::webkit {

namespace {

constexpr const char* kReopen = ", then reopen Velorin Duvoru.";

std::string describe(int error) { return std::strerror(error); }

// mkdir -p, each new level private to the user.
int makeFolders(const std::string& path) {
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string prefix = path.substr(0, slash);
    if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    if (slash == std::string::npos) return 0;
  }
}

std::optional<std::string> checkFolder(const std::string& folder, std::uint64_t minimumFree) {
  if (folder.empty() || folder.front() != '/') return std::nullopt;
  if (const int error = makeFolders(folder); error != 0) {
    return "Velorin Duvoru cannot create its folder " + folder + " (" + describe(error) + "). Fix this" + kReopen;
  }
  // Permission bits do not tell a read-only file system, and root passes them
  // all: only a real write answers.
  std::string probe = folder + "/.velorin-write-check-XXXXXX";
  const int fd = mkstemp(probe.data());
  if (fd < 0) {
    const int error = errno;
    if (error == ENOSPC || error == EDQUOT) {
      return "There is no free space left for Velorin Duvoru in " + folder + ". Free some space" + kReopen;
    }
    return "Velorin Duvoru cannot write to its folder " + folder + " (" + describe(error) + "). Make it writable" +
           kReopen;
  }
  close(fd);
  unlink(probe.c_str());
  struct statvfs space {};
  if (statvfs(folder.c_str(), &space) == 0) {
    const std::uint64_t free = static_cast<std::uint64_t>(space.f_bavail) * space.f_frsize;
    if (free < minimumFree) {
      return "There is not enough free space for Velorin Duvoru in " + folder + " (" +
             std::to_string(free / (1024 * 1024)) + " MB free, at least " +
             std::to_string(minimumFree / (1024 * 1024)) + " MB needed). Free some space" + kReopen;
    }
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::string> engineFolders(const std::string& dataFolder, const std::string& cacheFolder) {
  std::vector<std::string> folders{dataFolder, cacheFolder};
  // GLib's rule: the runtime folder is XDG_RUNTIME_DIR, else the cache base
  // folder, which holds our cache folder and so is checked with it.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/') folders.emplace_back(runtime);
  return folders;
}

std::optional<std::string> checkFolders(const std::vector<std::string>& folders, std::uint64_t minimumFree) {
  for (const auto& folder : folders) {
    if (auto problem = checkFolder(folder, minimumFree)) return problem;
  }
  return std::nullopt;
}

SandboxProbe SandboxProbe::start(const char* program) {
  SandboxProbe probe;
  probe.program_ = program;
  if (access(program, X_OK) != 0) {
    probe.problem_ = std::string("The web engine's sandbox program (") + program +
                     ") is missing, and Velorin Duvoru does not show pages without it. Install bubblewrap" + kReopen;
    return probe;
  }
  // New pid, ipc and uts namespaces and the file system read-only, as the
  // engine's own use needs; the program run inside is the sandbox's own
  // trivial success.
  const char* argv[] = {program, "--ro-bind", "/", "/", "--unshare-pid", "--unshare-ipc", "--unshare-uts",
                        "--die-with-parent", "/bin/true", nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // A process group of its own. The sandbox's first process is the init of
  // a new pid namespace, which ignores SIGTERM; a SIGTERM to the client's
  // group (a session ending, a launcher or a benchmark stopping the client)
  // could end the outer bwrap before its child had asked to die with it,
  // and that child then slept for ever, reparented to init. Out of the
  // group, the client's end reaches the sandbox only through
  // --die-with-parent, which takes the whole chain down in order.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  const int error =
      posix_spawn(&probe.pid_, program, &actions, &attributes, const_cast<char* const*>(argv), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    probe.pid_ = -1;
    probe.problem_ = std::string("The web engine's sandbox program (") + program + ") cannot be started (" +
                     describe(error) + "), and Velorin Duvoru does not show pages without it. Fix this" + kReopen;
  }
  return probe;
}

SandboxProbe::SandboxProbe(SandboxProbe&& other) noexcept
    : program_(std::move(other.program_)), pid_(std::exchange(other.pid_, -1)), problem_(std::move(other.problem_)) {}

SandboxProbe::~SandboxProbe() {
  // Never leave a zombie behind, even when nobody asked for the result.
  if (pid_ > 0) (void)result();
}

std::optional<std::string> SandboxProbe::result() {
  if (pid_ > 0) {
    int status = 0;
    pid_t done;
    do {
      done = waitpid(pid_, &status, 0);
    } while (done < 0 && errno == EINTR);
    pid_ = -1;
    if (done > 0 && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
      problem_ = "The web engine's sandbox (" + program_ +
                 ") cannot run on this system, and Velorin Duvoru does not show pages without it. Allow it to run" +
                 kReopen;
    }
  }
  return problem_;
}

}  // namespace vd::webview::webkit
