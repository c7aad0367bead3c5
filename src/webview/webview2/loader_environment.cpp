#include "webview/webview2/loader_environment.h"

#include <windows.h>

#include "webview/webview2/loader_library.h"

namespace vd::webview::webview2 {

void removeRefusedEngineVariables(const std::function<void(const std::string&)>& say) {
  for (const std::wstring_view name : kRefusedEngineVariables) {
    const std::wstring variable(name);
    // Set but empty counts as set: the loader may read an empty value too.
    if (GetEnvironmentVariableW(variable.c_str(), nullptr, 0) == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
      continue;
    }
    SetEnvironmentVariableW(variable.c_str(), nullptr);
    if (say) say("velorin-duvoru: ignoring " + toUtf8(variable) + ": the client does not offer this switch\n");
  }
}

}  // namespace vd::webview::webview2
