// WebView2Loader.dll, loaded at run time. The loader is Microsoft's small
// redistributable DLL that finds the installed Evergreen WebView2 Runtime and
// starts it; the client ships it beside its executable. Loading it ourselves,
// instead of linking its import library, lets a broken install show a card
// rather than the system's "DLL not found" box before main.
#pragma once

#include <windows.h>

#include <WebView2.h>

#include <optional>
#include <string>
#include <string_view>

namespace vd::webview::webview2 {

inline constexpr std::wstring_view kLoaderFileName = L"WebView2Loader.dll";

// The loader is part of the client's own install: without it, installing the
// runtime would not help, reinstalling the client would.
inline constexpr std::string_view kLoaderMissingMessage =
    "Velorin Duvoru's WebView2 loader (WebView2Loader.dll) is missing or damaged. Reinstall Velorin Duvoru, then "
    "reopen it.";

// What the runtime-version query found.
struct RuntimeVersion {
  // The loader's answer: S_OK with a version, or the failure it gave.
  HRESULT result = E_FAIL;
  // The installed runtime's version, e.g. "131.0.2903.70"; no value when no
  // runtime is installed (the loader then answers
  // HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), 0x80070002).
  std::optional<std::string> version;
};

class LoaderLibrary {
 public:
  // Loads the loader from `folder` only, by full path, with its own imports
  // resolved from the system folder: never through the DLL search path, so
  // that a WebView2Loader.dll planted in the working folder or on PATH cannot
  // stand in for ours. No value when it is missing, is not a loadable DLL or
  // lacks the entry points we call.
  static std::optional<LoaderLibrary> load(const std::wstring& folder);

  // GetAvailableCoreWebView2BrowserVersionString for the Evergreen runtime
  // (no fixed-version folder): the installed runtime's version, or none.
  RuntimeVersion availableBrowserVersion() const;

  // CreateCoreWebView2EnvironmentWithOptions, for the backend.
  decltype(&::CreateCoreWebView2EnvironmentWithOptions) createEnvironment() const noexcept { return createEnvironment_; }

 private:
  LoaderLibrary() = default;
  // Never freed: the runtime's threads keep running code of the loader's
  // until the process ends.
  HMODULE module_ = nullptr;
  decltype(&::GetAvailableCoreWebView2BrowserVersionString) availableVersion_ = nullptr;
  decltype(&::CreateCoreWebView2EnvironmentWithOptions) createEnvironment_ = nullptr;
};

// The folder of the running executable, where the client ships the loader.
std::wstring executableFolder();

// UTF-16 from the platform to the UTF-8 the core speaks, and back.
std::string toUtf8(std::wstring_view text);
std::wstring toUtf16(std::string_view text);

}  // namespace vd::webview::webview2
