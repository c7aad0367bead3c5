#include "win32/uia_core.h"

#include <cstring>

namespace vd::win32 {

namespace {

template <typename Fn>
void load(HMODULE dll, const char* name, Fn& out) {
  FARPROC proc = GetProcAddress(dll, name);
  static_assert(sizeof out == sizeof proc);
  if (proc) std::memcpy(&out, &proc, sizeof out);
}

}  // namespace

const UiaCore& UiaCore::get() {
  static const UiaCore core = [] {
    UiaCore c;
    if (HMODULE dll = LoadLibraryExW(L"uiautomationcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {
      load(dll, "UiaReturnRawElementProvider", c.returnProvider);
      load(dll, "UiaHostProviderFromHwnd", c.hostProvider);
      load(dll, "UiaRaiseAutomationEvent", c.raiseEvent);
      load(dll, "UiaClientsAreListening", c.listening);
    }
    return c;
  }();
  return core;
}

}  // namespace vd::win32
