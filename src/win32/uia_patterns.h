// The Invoke and Value patterns' provider interfaces, which mingw's UI
// Automation headers leave out, as Windows' own uiautomationcore.h declares
// them (the same IIDs, the methods in the same order).
//
// At namespace scope, never in an anonymous namespace: GCC takes an
// interface of a translation unit's own that nothing there implements for
// one that no object can have, and drops the calls made through it (a
// test's call to Invoke then never reaches the provider).
#pragma once

#include <windows.h>
#include <oleauto.h>
#include <unknwn.h>

namespace vd::win32 {

// COM interfaces have no virtual destructor by design: objects are deleted
// by their own Release, never through an interface pointer.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

struct IInvokeProviderShim : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke() = 0;
};
inline constexpr IID kIidInvokeProvider = {
    0x54fcb24b, 0xe18e, 0x47a2, {0xb4, 0xd3, 0xec, 0xcb, 0xe7, 0x75, 0x99, 0xa2}};

struct IValueProviderShim : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetValue(LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Value(BSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsReadOnly(BOOL* readOnly) = 0;
};
inline constexpr IID kIidValueProvider = {
    0xc7935180, 0x6fb3, 0x4201, {0xb1, 0x74, 0x7d, 0xf7, 0x3a, 0xdb, 0xf6, 0x4a}};

#pragma GCC diagnostic pop

}  // namespace vd::win32
