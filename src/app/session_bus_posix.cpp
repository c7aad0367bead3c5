#include "app/session_bus.h"

#include <sys/stat.h>

#include <cstdlib>
#include <optional>

namespace vd::app {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Values in a D-Bus address escape bytes as %XX.
std::optional<std::string> unescape(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '%') {
      out.push_back(value[i]);
      continue;
    }
    if (i + 2 >= value.size()) return std::nullopt;
    const int high = hexValue(value[i + 1]);
    const int low = hexValue(value[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return out;
}

// The socket path of a "unix:path=..." address; no value for any other kind.
std::optional<std::string> unixPath(std::string_view entry) {
  constexpr std::string_view kUnix = "unix:";
  if (!entry.starts_with(kUnix)) return std::nullopt;
  entry.remove_prefix(kUnix.size());
  std::optional<std::string> path;
  while (!entry.empty()) {
    const auto comma = entry.find(',');
    const auto pair = entry.substr(0, comma);
    const auto equals = pair.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    const auto key = pair.substr(0, equals);
    if (key == "path") {
      path = unescape(pair.substr(equals + 1));
      if (!path) return std::nullopt;
    } else if (key == "abstract" || key == "tmpdir" || key == "dir" || key == "runtime") {
      // Not a file we can look at.
      return std::nullopt;
    }
    if (comma == std::string_view::npos) break;
    entry.remove_prefix(comma + 1);
  }
  return path;
}

}  // namespace

bool namesOnlyMissingSockets(std::string_view address, const std::function<bool(const std::string&)>& socketExists) {
  bool any = false;
  while (!address.empty()) {
    const auto semicolon = address.find(';');
    const auto entry = address.substr(0, semicolon);
    if (!entry.empty()) {
      const auto path = unixPath(entry);
      if (!path || path->empty() || socketExists(*path)) return false;
      any = true;
    }
    if (semicolon == std::string_view::npos) break;
    address.remove_prefix(semicolon + 1);
  }
  return any;
}

void forgetStaleSessionBus(std::ostream& console) {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!address || !*address) return;
  const bool stale = namesOnlyMissingSockets(address, [](const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
  });
  if (!stale) return;
  console << "velorin-duvoru: ignoring DBUS_SESSION_BUS_ADDRESS=" << address
          << ": no session bus listens there (left over from another login?)\n";
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

}  // namespace vd::app
