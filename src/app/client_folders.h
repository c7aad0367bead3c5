// Where the client keeps its engine profile (cookies, storage) and its cache,
// by the platform's own conventions. Resolving creates nothing.
#pragma once

#include <string>

namespace vd::app {

struct ClientFolders {
  std::string data;
  std::string cache;
};

// Linux and other POSIX systems: the XDG base directories, falling back to the
// home folder from the user database when HOME is unset. Windows: under the
// user's local application data known folder, which is per machine and never
// roams (an engine profile is large and tied to this machine).
// Throws std::runtime_error when the platform names no such folder.
ClientFolders clientFolders();

}  // namespace vd::app
