#include "webview/webview2/environment_options.h"

#include <cstring>
#include <string_view>

#include "webview/webview2/com_handler.h"

namespace vd::webview::webview2 {

namespace {

// The runtime version that this SDK was made for, from the SDK's own
// WebView2EnvironmentOptions.h (the build passes it in): with it the loader
// refuses an older runtime, which would lack interfaces the client relies
// on (per-request SavesInProfile, the profile's permission settings, the
// certificate error event), instead of starting one.
constexpr std::wstring_view kTargetRuntimeVersion = VELORIN_WEBVIEW2_TARGET_RUNTIME_VERSION;
static_assert(!kTargetRuntimeVersion.empty());

// A copy for the caller to free with CoTaskMemFree, as COM strings are.
HRESULT comString(std::wstring_view text, LPWSTR* out) {
  if (!out) return E_POINTER;
  const auto bytes = (text.size() + 1) * sizeof(wchar_t);
  *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (!*out) return E_OUTOFMEMORY;
  std::memcpy(*out, text.data(), text.size() * sizeof(wchar_t));
  (*out)[text.size()] = L'\0';
  return S_OK;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class EnvironmentOptions final
    : public ComObject<EnvironmentOptions, ICoreWebView2EnvironmentOptions, IID_ICoreWebView2EnvironmentOptions> {
 public:
  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    return comString(kEngineArguments, value);
  }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return comString(kEngineLanguage, value); }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return comString(kTargetRuntimeVersion, value);
  }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
    if (!allow) return E_POINTER;
    // The service signs in by its own page, never with the Windows account.
    *allow = FALSE;
    return S_OK;
  }
  // Fixed values: nothing may change them.
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override { return E_NOTIMPL; }
};
#pragma GCC diagnostic pop

}  // namespace

ComPtr<ICoreWebView2EnvironmentOptions> makeEnvironmentOptions() {
  return com::adopt<ICoreWebView2EnvironmentOptions>(new EnvironmentOptions());
}

}  // namespace vd::webview::webview2
