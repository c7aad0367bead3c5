#include "webview/webkit/preflight.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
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

}  // namespace

std::vector<std::string> engineFolders(const std::string& dataFolder, const std::string& cacheFolder) {
  std::vector<std::string> folders{dataFolder, cacheFolder};
  // GLib's rule: the runtime folder is XDG_RUNTIME_DIR, else the cache base
  // folder, which holds our cache folder and so is checked with it.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/') folders.emplace_back(runtime);
  return folders;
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
