// The engine's string properties, which it allocates with CoTaskMemAlloc
// and which are ours to free.
#pragma once

#include <objbase.h>

#include <optional>
#include <string>

namespace vd::webview::webview2 {

// e.g. readString(args, &Args::get_Uri); no value when the getter failed.
template <typename Object>
std::optional<std::wstring> readString(Object* object, HRESULT (STDMETHODCALLTYPE Object::*get)(LPWSTR*)) {
  LPWSTR raw = nullptr;
  const HRESULT result = (object->*get)(&raw);
  std::optional<std::wstring> text;
  if (SUCCEEDED(result) && raw) text.emplace(raw);
  CoTaskMemFree(raw);
  return text;
}

}  // namespace vd::webview::webview2
