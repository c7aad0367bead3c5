// The UI Automation provider of one drawn control, a child of the window's
// fragment root: its name, role, state and place, and the patterns of its
// kind: a button is pressed through the Invoke pattern, as a click presses
// it; the find field's text is read and set through the Value pattern.
#pragma once

#include <windows.h>
#include <uiautomationcore.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "win32/uia_patterns.h"

namespace vd::win32 {

class UiaTree;

// COM interfaces have no virtual destructor by design: the provider is
// deleted by its own Release, never through an interface pointer.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

class UiaControlProvider final : public IRawElementProviderSimple,
                                 public IRawElementProviderFragment,
                                 public IInvokeProviderShim,
                                 public IValueProviderShim {
 public:
  // With one reference, for the caller (UiaTree::providerFor).
  UiaControlProvider(std::shared_ptr<UiaTree> tree, std::uint64_t serial);
  ~UiaControlProvider();
  UiaControlProvider(const UiaControlProvider&) = delete;
  UiaControlProvider& operator=(const UiaControlProvider&) = delete;

  std::uint64_t serial() const noexcept { return serial_; }

  // IUnknown, one for all four interfaces.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  // IRawElementProviderSimple
  HRESULT STDMETHODCALLTYPE get_ProviderOptions(ProviderOptions* out) override;
  HRESULT STDMETHODCALLTYPE GetPatternProvider(PATTERNID pattern, IUnknown** out) override;
  HRESULT STDMETHODCALLTYPE GetPropertyValue(PROPERTYID property, VARIANT* out) override;
  HRESULT STDMETHODCALLTYPE get_HostRawElementProvider(IRawElementProviderSimple** out) override;

  // IRawElementProviderFragment: every control is a child of the root, in
  // the order they are drawn.
  HRESULT STDMETHODCALLTYPE Navigate(NavigateDirection direction, IRawElementProviderFragment** out) override;
  HRESULT STDMETHODCALLTYPE GetRuntimeId(SAFEARRAY** out) override;
  HRESULT STDMETHODCALLTYPE get_BoundingRectangle(UiaRect* out) override;
  HRESULT STDMETHODCALLTYPE GetEmbeddedFragmentRoots(SAFEARRAY** out) override;
  HRESULT STDMETHODCALLTYPE SetFocus() override;
  HRESULT STDMETHODCALLTYPE get_FragmentRoot(IRawElementProviderFragmentRoot** out) override;

  // IInvokeProvider: buttons.
  HRESULT STDMETHODCALLTYPE Invoke() override;

  // IValueProvider: the find field.
  HRESULT STDMETHODCALLTYPE SetValue(LPCWSTR value) override;
  HRESULT STDMETHODCALLTYPE get_Value(BSTR* out) override;
  HRESULT STDMETHODCALLTYPE get_IsReadOnly(BOOL* out) override;

 private:
  std::atomic<ULONG> refs_{1};
  std::shared_ptr<UiaTree> tree_;
  std::uint64_t serial_;
};

#pragma GCC diagnostic pop

}  // namespace vd::win32
