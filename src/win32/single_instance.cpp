#include "win32/single_instance.h"

#include <sddl.h>

#include <string>
#include <thread>

#include "win32/application.h"

namespace vd::win32 {

namespace {

// The user's SID as text, so that the name is this user's alone even where
// users share a session's namespace; empty when it cannot be read.
std::wstring userSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::wstring text;
  if (size > 0) {
    std::string buffer(size, '\0');
    LPWSTR sid = nullptr;
    if (GetTokenInformation(token, TokenUser, buffer.data(), size, &size) &&
        ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid)) {
      text = sid;
      LocalFree(sid);
    }
  }
  CloseHandle(token);
  return text;
}

}  // namespace

SingleInstance::SingleInstance() {
  // In the session's own namespace: another session of the same user (a
  // remote desktop) has a desktop, and a window, of its own.
  const std::wstring name = std::wstring(L"Local\\") + kWindowClass + L".instance." + userSid();
  mutex_ = CreateMutexW(nullptr, FALSE, name.c_str());
  // Without a mutex nothing can be told apart: the client starts, as it
  // would without this rule.
  owns_ = !(mutex_ && GetLastError() == ERROR_ALREADY_EXISTS);
}

SingleInstance::~SingleInstance() {
  if (mutex_) CloseHandle(mutex_);
}

bool raiseRunningClient(std::chrono::milliseconds patience) {
  const auto until = std::chrono::steady_clock::now() + patience;
  HWND window = nullptr;
  while (!(window = FindWindowW(kWindowClass, nullptr)) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (!window) return false;
  // This process was started by the user, so Windows lets it give the
  // foreground away; the running client, which has no input now, could not
  // take it by itself.
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process) AllowSetForegroundWindow(process);
  if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
  if (!SetForegroundWindow(window)) {
    // Refused all the same (the user went on typing elsewhere): the
    // taskbar button flashes instead, as Windows does for such a window.
    FLASHWINFO flash{sizeof flash, window, FLASHW_TRAY | FLASHW_TIMERNOFG, 0, 0};
    FlashWindowEx(&flash);
  }
  return true;
}

}  // namespace vd::win32
