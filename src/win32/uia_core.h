// The functions of uiautomationcore.dll that the providers call, loaded
// when first asked for: mingw has no import library for it, and a window
// that nobody inspects never needs it. From System32 only: it is no
// KnownDLL, so a bare name would be looked for in the executable's folder
// first, which a per-user install lets the user (and whatever runs as the
// user) write to.
#pragma once

#include <windows.h>
#include <uiautomationcore.h>

namespace vd::win32 {

struct UiaCore {
  using ReturnProvider = LRESULT(WINAPI*)(HWND, WPARAM, LPARAM, IRawElementProviderSimple*);
  using HostProvider = HRESULT(WINAPI*)(HWND, IRawElementProviderSimple**);
  using RaiseEvent = HRESULT(WINAPI*)(IRawElementProviderSimple*, EVENTID);
  using Listening = BOOL(WINAPI*)();

  // Null where the DLL or the function is missing.
  ReturnProvider returnProvider = nullptr;
  HostProvider hostProvider = nullptr;
  RaiseEvent raiseEvent = nullptr;
  Listening listening = nullptr;

  // Loaded once, on the first call.
  static const UiaCore& get();

  // A client listens for events (focus, alerts): they are worth raising.
  bool clientsListen() const { return raiseEvent && listening && listening(); }
};

}  // namespace vd::win32
