// How WebView2 names the end of a failed navigation, as the shared load
// tracker asks for it. The engine gives a COREWEBVIEW2_WEB_ERROR_STATUS,
// which already numbers the contract's statuses; what the tracker adds (a
// stop of our watchdog, a newer navigation taking over) it reads as every
// engine does, and a redirect the link policy refused is decided above the
// engines' tables (LoadErrors::statusOf). Free of Windows headers.
#pragma once

#include <string_view>

#include "webview/load_failure.h"

namespace vd::webview::webview2 {

// The "domain" of every status the engine reports.
inline constexpr std::string_view kEngineStatusDomain = "COREWEBVIEW2_WEB_ERROR_STATUS";
// A navigation whose response the engine handed to a download.
inline constexpr std::string_view kBecameDownloadDomain = "DownloadStarting";

const LoadErrors& webView2LoadErrors();

}  // namespace vd::webview::webview2
