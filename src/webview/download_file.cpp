#include "webview/download_file.h"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>

#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#else
#include <unistd.h>
#endif

namespace vd::webview {

namespace {

constexpr std::size_t kMaxNameBytes = 200;
constexpr int kMaxTries = 10000;

// Creates the file only if nothing is there: O_EXCL, which also refuses to
// follow a link that stands where the file would go. -1 with errno set when
// it cannot.
int createNew(const std::filesystem::path& path) {
#ifdef _WIN32
  const int fd = _wopen(path.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (fd >= 0) _close(fd);
#else
  const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd >= 0) ::close(fd);
#endif
  return fd;
}

bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// At most `limit` bytes, never ending inside a UTF-8 sequence.
std::string cutUtf8(std::string text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  while (end > 0 && isContinuation(text[end])) --end;
  text.resize(end);
  return text;
}

// By extension, as the shell decides what "open" does: what it runs
// (PATHEXT and the script hosts), installs, registers or mounts.
constexpr std::array<std::string_view, 44> kProgramExtensions = {
    "exe", "com",  "bat",  "cmd",  "scr", "pif", "cpl", "msc",  "msi",         "msp",
    "msix", "msixbundle", "appx", "appxbundle", "appinstaller", "application", "appref-ms", "vbs", "vbe", "js",
    "jse", "wsf",  "wsh",  "ps1",  "psm1", "psc1", "hta", "jar", "lnk", "url",
    "scf", "reg",  "inf",  "dll",  "sys", "ocx", "gadget", "settingcontent-ms", "library-ms", "iso",
    "img", "vhd",  "vhdx", "chm"};

}  // namespace

bool mayRunAsProgram(std::string_view fileName) {
  // Windows ignores what trails the extension; a name that ends in a dot
  // or a space is read without it.
  while (!fileName.empty() && (fileName.back() == '.' || fileName.back() == ' ')) fileName.remove_suffix(1);
  const auto dot = fileName.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string extension(fileName.substr(dot + 1));
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return std::find(kProgramExtensions.begin(), kProgramExtensions.end(), extension) != kProgramExtensions.end();
}

std::string safeFileName(std::string_view suggested) {
  // Both separators: a name from a Windows server may carry backslashes.
  const auto slash = suggested.find_last_of("/\\");
  if (slash != std::string_view::npos) suggested.remove_prefix(slash + 1);
  std::string name;
  for (char c : suggested) {
    const auto u = static_cast<unsigned char>(c);
    name.push_back(u < 0x20 || u == 0x7F ? '_' : c);
  }
  const auto first = name.find_first_not_of(". ");
  name.erase(0, first == std::string::npos ? name.size() : first);
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
  if (name.empty()) return "download";
  if (name.size() > kMaxNameBytes) {
    const auto dot = name.rfind('.');
    std::string extension = dot != std::string::npos && name.size() - dot <= 16 ? name.substr(dot) : "";
    name = cutUtf8(name.substr(0, name.size() - extension.size()), kMaxNameBytes - extension.size()) + extension;
  }
  return name;
}

std::optional<std::filesystem::path> reserveFile(const std::filesystem::path& folder, const std::string& name) {
  const auto dot = name.rfind('.');
  const bool hasExtension = dot != std::string::npos && dot > 0;
  const std::string stem = hasExtension ? name.substr(0, dot) : name;
  const std::string extension = hasExtension ? name.substr(dot) : "";
  for (int n = 0; n < kMaxTries; ++n) {
    const std::string candidate = n == 0 ? name : stem + " (" + std::to_string(n) + ")" + extension;
    // UTF-8 whatever the platform's narrow encoding.
    const auto path = folder / std::filesystem::path(std::u8string(candidate.begin(), candidate.end()));
    if (createNew(path) >= 0) return path;
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace vd::webview
