#include "webview/webkit/loader.h"

#include <dlfcn.h>
#include <gmodule.h>
#include <unistd.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "async/run_loop.h"
#include "webview/webkit/module_abi.h"

namespace vd::webview::webkit {

namespace {

// Without the engine there is no view to make: createEngine() gives none, and
// the deferred platform fails a controller's initialise with this platform's
// message. The workspace never gets this far because the version query
// already said "not installed".
class MissingEnginePlatform final : public EnginePlatform {
 public:
  explicit MissingEnginePlatform(std::string message = std::string(kWebKitMissingMessage))
      : message_(std::move(message)) {}
  async::Task<std::optional<std::string>> getRuntimeVersion() override { co_return std::nullopt; }
  std::shared_ptr<Engine> createEngine() override { return nullptr; }
  std::string runtimeMissingMessage() const override { return message_; }

 private:
  std::string message_;
};

bool isFile(const std::string& path) { return access(path.c_str(), R_OK) == 0; }
bool isProgram(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

std::optional<std::string> executableDir() {
  std::array<char, 4096> buffer{};
  const auto n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n <= 0) return std::nullopt;
  std::string path(buffer.data(), static_cast<std::size_t>(n));
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  return path.substr(0, slash);
}

// Only paths that we chose: the client's private library folder, at the same
// place relative to the executable in the build tree as once installed, so
// that a copied or relocated installation still finds it. Never the loader's
// search path, so LD_LIBRARY_PATH cannot swap in another module.
std::vector<std::string> moduleCandidates() {
  std::vector<std::string> paths;
  if (auto dir = executableDir()) {
    paths.push_back(*dir + "/" VELORIN_WEBKIT_MODULE_DIR_FROM_BIN "/" VELORIN_WEBKIT_MODULE_NAME);
  }
#ifdef VELORIN_WEBKIT_MODULE_BUILD_PATH
  paths.emplace_back(VELORIN_WEBKIT_MODULE_BUILD_PATH);
#endif
  return paths;
}

// A view made without the helper programs aborts the process in a way that
// cannot be caught, so their absence must be found before any WebKit call.
bool engineInstalled() {
  const std::string helpers = VELORIN_WEBKIT_HELPER_DIR;
  return isFile(VELORIN_WEBKIT_LIBRARY) && isProgram(helpers + "/WebKitWebProcess") &&
         isProgram(helpers + "/WebKitNetworkProcess");
}

}  // namespace

void mapEngineLibraries() {
  if (!isFile(VELORIN_WEBKIT_LIBRARY)) return;
  // Through GModule, as every other loader in the process: its lock comes
  // before the dynamic loader's, and a constructor in the engine's libraries
  // (libsoup's) calls into GModule while the dynamic loader's lock is held.
  // A plain dlopen here could deadlock against a UI thread in g_module_open.
  if (GModule* module = g_module_open(VELORIN_WEBKIT_LIBRARY, G_MODULE_BIND_LOCAL)) g_module_make_resident(module);
}

std::unique_ptr<EnginePlatform> loadPlatform(const std::function<std::optional<std::string>()>& preflight,
                                             const EngineOptions& options) {
  if (!engineInstalled()) return std::make_unique<MissingEnginePlatform>();
  if (preflight) {
    if (auto problem = preflight()) return std::make_unique<MissingEnginePlatform>(std::move(*problem));
  }
  // Why the last module found was refused; none found when it stays empty.
  std::string refusal;
  for (const auto& path : moduleCandidates()) {
    if (!isFile(path)) continue;
    // RTLD_NODELETE: GTK and WebKit register types and threads that cannot be
    // unloaded, so the module stays for the whole process.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!module) {
      const char* reason = dlerror();
      refusal = std::string(kModuleUnloadablePrefix) + (reason ? reason : path) + std::string(kReinstallAdvice);
      continue;
    }
    auto create = reinterpret_cast<VelorinWebKitCreatePlatform>(dlsym(module, VELORIN_WEBKIT_MODULE_ENTRY));
    if (!create) {
      refusal = std::string(kModuleUnloadablePrefix) + path + " has no entry point" + std::string(kReinstallAdvice);
      continue;
    }
    if (EnginePlatform* platform = create(VELORIN_WEBKIT_MODULE_ABI, &async::currentRunLoop(), &options)) {
      return std::unique_ptr<EnginePlatform>(platform);
    }
    refusal = std::string(kModuleMismatchMessage);
  }
  return std::make_unique<MissingEnginePlatform>(refusal.empty() ? std::string(kModuleMissingMessage) : refusal);
}

}  // namespace vd::webview::webkit
