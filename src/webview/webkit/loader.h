// Loads the WebKitGTK engine at run time, so that a machine without it gets
// the runtime-missing card instead of a loader error before main.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "webview/engine.h"
#include "webview/webkit/module_abi.h"

namespace vd::webview::webkit {

// The Linux counterpart of the WebView2 text, in the same form.
inline constexpr std::string_view kWebKitMissingMessage =
    "WebKitGTK is not installed. Install it from your distribution, then reopen Velorin Duvoru.";

// WebKitGTK is there but the client's own part of the engine is not usable:
// installing WebKitGTK would not help, reinstalling the client would.
inline constexpr std::string_view kModuleMissingMessage =
    "Velorin Duvoru's WebKitGTK module (velorin-webkit.so) is missing. Reinstall Velorin Duvoru, then reopen it.";
// Followed by the dynamic loader's own reason, then kReinstallAdvice.
inline constexpr std::string_view kModuleUnloadablePrefix = "Velorin Duvoru's WebKitGTK module could not be loaded: ";
inline constexpr std::string_view kModuleMismatchMessage =
    "Velorin Duvoru's WebKitGTK module belongs to another version of Velorin Duvoru. Reinstall Velorin Duvoru, then "
    "reopen it.";
inline constexpr std::string_view kReinstallAdvice = ". Reinstall Velorin Duvoru, then reopen it.";

// The engine platform: the loaded module's when WebKitGTK, its helper
// programs and our module are all present; otherwise one whose runtime
// version query gives no value and whose message says which of them is not.
// `preflight`, when given, runs once the engine is known to be installed and
// before it loads; a message from it stands for the engine, as if missing.
std::unique_ptr<EnginePlatform> loadPlatform(const std::function<std::optional<std::string>()>& preflight = {},
                                             const EngineOptions& options = {});

// Maps WebKitGTK and every library it links into the process, without
// starting anything of the engine, so that loadPlatform() later finds them
// mapped and relocated. Blocks for as long as that takes (a tenth of a second
// and more): meant for a thread of its own, beside a UI thread that does not
// need the dynamic loader meanwhile, since the loader's lock is held
// throughout. Does nothing when the engine is not installed; a library that
// fails to map is left for loadPlatform() to report.
void mapEngineLibraries();

}  // namespace vd::webview::webkit
