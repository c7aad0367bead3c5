// Loads the WebKitGTK engine at run time, so that a machine without it gets
// the runtime-missing card instead of a loader error before main.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "webview/controller.h"

namespace vd::webview::webkit {

// The Linux counterpart of the WebView2 text, in the same form.
inline constexpr std::string_view kWebKitMissingMessage =
    "WebKitGTK is not installed. Install it from your distribution, then reopen Velorin Duvoru.";

// The engine platform: the loaded module's when WebKitGTK, its helper
// programs and our module are all present; otherwise one whose runtime
// version query gives no value and whose message is kWebKitMissingMessage.
// `preflight`, when given, runs once the engine is known to be installed and
// before it loads; a message from it stands for the engine, as if missing.
std::unique_ptr<WebViewPlatform> loadPlatform(const std::function<std::optional<std::string>()>& preflight = {});

// Test builds: starts the aids that the end-to-end tests read (the window
// dump). Does nothing in a product build. Safe to call more than once.
void startTestAids();

}  // namespace vd::webview::webkit
