#include "webview/webkit/engine_environment.h"

#include <cstdlib>
#include <string>

namespace vd::webview::webkit {

bool paintOnCpu() {
  if (std::getenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING") != nullptr) return false;
  return setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0) == 0;
}

void removeRefusedEngineVariables(std::ostream& console) {
  for (const std::string_view name : kRefusedEngineVariables) {
    const std::string variable(name);
    if (std::getenv(variable.c_str()) == nullptr) continue;
    unsetenv(variable.c_str());
    console << "velorin-duvoru: ignoring " << variable << ": the client does not offer this switch\n";
  }
}

}  // namespace vd::webview::webkit
