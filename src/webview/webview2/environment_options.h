// The options the client hands CreateCoreWebView2EnvironmentWithOptions, in
// place of the SDK's CoreWebView2EnvironmentOptions, which is built on WRL's
// RuntimeClass (wrl/implements.h), a part of WRL that mingw does not ship.
// The values are fixed: the client has no setting of its own.
#pragma once

#include <windows.h>

#include <WebView2.h>

#include "com/ptr.h"

namespace vd::webview::webview2 {

// The page and the service hear en-US whatever the machine's language:
// Language sets the browser's locale (its menus, its dialogs, the first
// entry of Accept-Language for a new profile), and --accept-lang the
// languages that navigator.language and Accept-Language give, which a
// profile made earlier in another language keeps in its preferences and
// Language alone does not change.
inline constexpr wchar_t kEngineLanguage[] = L"en-US";
inline constexpr wchar_t kEngineArguments[] = L"--accept-lang=en-US";

// A new options object, with one reference for the caller. Only the first
// options interface is implemented: the loader takes the defaults of the
// later ones (no exclusive folder access, no custom schemes, no extensions,
// tracking prevention on, the most stable channel first) when it does not
// find them.
ComPtr<ICoreWebView2EnvironmentOptions> makeEnvironmentOptions();

}  // namespace vd::webview::webview2
