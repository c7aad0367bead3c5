// What the workspace says about the page's own tools, as plain text both
// hosts show alike: the find bar's name and match count, and how far a
// running download has come.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "webview/controller.h"

namespace vd::screens {

// The find bar's name, read by screen readers and shown while it is empty.
inline constexpr const char* kFindFieldName = "Find in page";

// "3 of 12", "No results", or nothing before the engine has answered.
std::string findCountText(const std::optional<webview::FindResult>& result);

// The snackbar's text for a download: "Downloading report.pdf… 45%" while
// it runs (the size received when the whole size is unknown),
// "Downloaded report.pdf", "Download failed: report.pdf".
std::string downloadText(const webview::Download& download);

// A number of bytes as people read it: "980 bytes", "12 KB", "3.4 MB", "1.2 GB".
std::string byteSizeText(std::uint64_t bytes);

}  // namespace vd::screens
