#include "webview/webview2/loader_library.h"

#include <vector>

namespace vd::webview::webview2 {

namespace {

// GetProcAddress hands out a generic FARPROC; the SDK's declarations give the
// real types.
template <typename Function>
Function entryPoint(HMODULE module, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

std::optional<LoaderLibrary> LoaderLibrary::load(const std::wstring& folder) {
  std::wstring path = folder;
  if (!path.empty() && path.back() != L'\\' && path.back() != L'/') path += L'\\';
  path += kLoaderFileName;
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  // A full path plus these flags: the DLL's own imports come from its folder
  // and System32 only.
  HMODULE module =
      LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!module) return std::nullopt;
  LoaderLibrary library;
  library.module_ = module;
  library.availableVersion_ = entryPoint<decltype(library.availableVersion_)>(
      module, "GetAvailableCoreWebView2BrowserVersionString");
  library.createEnvironment_ =
      entryPoint<decltype(library.createEnvironment_)>(module, "CreateCoreWebView2EnvironmentWithOptions");
  if (!library.availableVersion_ || !library.createEnvironment_) {
    FreeLibrary(module);
    return std::nullopt;
  }
  return library;
}

RuntimeVersion LoaderLibrary::availableBrowserVersion() const {
  LPWSTR version = nullptr;
  RuntimeVersion answer;
  answer.result = availableVersion_(nullptr, &version);
  // A success with no string, or an empty one, still means no usable runtime.
  if (SUCCEEDED(answer.result) && version && *version) answer.version = toUtf8(version);
  // The loader allocates the string with CoTaskMemAlloc, as COM strings are.
  CoTaskMemFree(version);
  return answer;
}

std::wstring executableFolder() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    if (length < buffer.size()) {
      std::wstring path(buffer.data(), length);
      const auto slash = path.find_last_of(L"\\/");
      return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::string toUtf8(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                       nullptr);
  if (size <= 0) return {};
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  return out;
}

std::wstring toUtf16(std::string_view text) {
  if (text.empty()) return {};
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (size <= 0) return {};
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

}  // namespace vd::webview::webview2
