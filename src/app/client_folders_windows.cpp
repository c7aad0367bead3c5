#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <stdexcept>

#include "app/client_folders.h"

namespace vd::app {

namespace {

std::string toUtf8(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return {};
  std::string out(static_cast<std::size_t>(size - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

// The known folder, not %LOCALAPPDATA%: the variable can be unset or stale in
// a process started by another program, the shell's answer cannot.
std::string localAppData() {
  PWSTR path = nullptr;
  const HRESULT result = SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &path);
  std::string folder = SUCCEEDED(result) && path ? toUtf8(path) : std::string();
  CoTaskMemFree(path);
  if (folder.empty()) throw std::runtime_error("no local application data folder for this user");
  return folder;
}

}  // namespace

ClientFolders clientFolders() {
  const std::string app = localAppData() + "\\Velorin Duvoru";
  return {app + "\\User Data", app + "\\Cache"};
}

}  // namespace vd::app
