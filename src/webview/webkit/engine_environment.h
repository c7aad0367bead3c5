// The engine reads a few variables from the process environment that would
// turn off the web process sandbox, open an inspector server that any local
// process can attach to (and so read and drive the signed-in service page),
// or load code of someone else's into every web process. None of those is a
// switch of this client, so they are removed before the engine starts.
// Everything else, such as the proxy variables that users behind a proxy
// need, stays as it is.
#pragma once

#include <ostream>
#include <string_view>

namespace vd::webview::webkit {

inline constexpr std::string_view kRefusedEngineVariables[] = {
    "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS",
    "WEBKIT_INSPECTOR_SERVER",
    "WEBKIT_INSPECTOR_HTTP_SERVER",
    "WEBKIT_INJECTED_BUNDLE_PATH",
};

// For a machine without a GPU: the engine paints pages on the CPU instead of
// through an emulated GL, which cost it twice the CPU time for the same page.
// Kept when the user set it. True when the engine now paints on the CPU at
// our choice; the user's own setting, whatever it is, gives false. Call it
// while the process has only one thread.
bool paintOnCpu();

// Removes every refused variable that is set, and says so on `console`, one
// line each, so that whoever set it knows why it has no effect. Call it first
// in main, while the process has only one thread.
void removeRefusedEngineVariables(std::ostream& console);

}  // namespace vd::webview::webkit
