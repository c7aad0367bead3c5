// Where a download is saved: a name that is safe inside the Downloads
// folder, and a file of that name made there without replacing anything.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vd::webview {

// The last path component of the name the server or page suggested, without
// control characters or path separators, without leading dots (no hidden
// files, no "..") and without trailing dots or spaces; at most 200 bytes,
// cut on a UTF-8 character boundary and keeping the extension. "download"
// when nothing is left.
std::string safeFileName(std::string_view suggested);

// Creates a new, empty file in `folder` for `name` (already safe): "name.ext",
// else "name (1).ext", "name (2).ext", ... It never opens, replaces or
// follows anything that exists, links included, so two downloads of one name
// get two files. No value when no such file can be made.
std::optional<std::filesystem::path> reserveFile(const std::filesystem::path& folder, const std::string& name);

// Whether the desktop, asked to open a file of this name, may run it as a
// program: Windows programs, installers and scripts, shortcuts that start
// one, and disk images, whose contents open without the warning a
// downloaded file gets. Such a file is only ever shown in its folder.
bool mayRunAsProgram(std::string_view fileName);

}  // namespace vd::webview
