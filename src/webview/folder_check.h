// The folders an engine writes to (its profile and its cache), checked
// before it starts: an engine that finds one read-only or full fails in its
// own way, with a code the user can do nothing with, or ends the process.
// Each problem gives a message for the card that says what to do instead.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vd::webview {

// Less free space than this and the engine's profile, cache and sandbox files
// may not fit; a user should hear about it before pages start failing.
inline constexpr std::uint64_t kMinimumFreeBytes = 32ull * 1024 * 1024;

// Creates each folder if needed (private to the user), writes and removes a
// file in it, and checks its free space. The first problem, as the card's
// message; no value when all is well. Paths that are not absolute are left
// to the engine.
std::optional<std::string> checkFolders(const std::vector<std::string>& folders,
                                        std::uint64_t minimumFree = kMinimumFreeBytes);

}  // namespace vd::webview
