// WebView2's loader reads a few variables from the process environment that
// change which browser runs and how: extra command-line switches for it
// (--remote-debugging-port opens a port that any local program can use to
// read and drive the signed-in page), another browser folder, another
// profile folder, a preview channel first or only, and a script debugger
// attached to every page. None of those is a switch of this client, so they are
// removed before the loader is first loaded. What machine policy sets in
// the registry for the same names still applies; see the README.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace vd::webview::webview2 {

// The last two are the newer loaders' names for the choice of channel.
inline constexpr std::wstring_view kRefusedEngineVariables[] = {
    L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER",
    L"WEBVIEW2_USER_DATA_FOLDER",            L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE",
    L"WEBVIEW2_PIPE_FOR_SCRIPT_DEBUGGER",    L"WEBVIEW2_WAIT_FOR_SCRIPT_DEBUGGER",
    L"WEBVIEW2_CHANNEL_SEARCH_KIND",         L"WEBVIEW2_RELEASE_CHANNELS",
};

// Removes every refused variable that is set, and says so through `say`,
// one line each, so that whoever set it knows why it has no effect.
void removeRefusedEngineVariables(const std::function<void(const std::string&)>& say);

}  // namespace vd::webview::webview2
