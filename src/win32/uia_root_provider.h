// The UI Automation fragment root of a window whose controls are drawn:
// the window itself (its name, type and place come from the host provider
// that UI Automation has for every window), with the controls as children.
#pragma once

#include <windows.h>
#include <uiautomationcore.h>

#include <atomic>
#include <memory>

namespace vd::win32 {

class UiaTree;

// COM interfaces have no virtual destructor by design: the provider is
// deleted by its own Release, never through an interface pointer.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

class UiaRootProvider final : public IRawElementProviderSimple,
                              public IRawElementProviderFragment,
                              public IRawElementProviderFragmentRoot {
 public:
  // With one reference, for the caller (UiaTree::rootProvider).
  explicit UiaRootProvider(std::shared_ptr<UiaTree> tree);
  ~UiaRootProvider();
  UiaRootProvider(const UiaRootProvider&) = delete;
  UiaRootProvider& operator=(const UiaRootProvider&) = delete;

  // IUnknown, one for all three interfaces.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  // IRawElementProviderSimple
  HRESULT STDMETHODCALLTYPE get_ProviderOptions(ProviderOptions* out) override;
  HRESULT STDMETHODCALLTYPE GetPatternProvider(PATTERNID pattern, IUnknown** out) override;
  HRESULT STDMETHODCALLTYPE GetPropertyValue(PROPERTYID property, VARIANT* out) override;
  HRESULT STDMETHODCALLTYPE get_HostRawElementProvider(IRawElementProviderSimple** out) override;

  // IRawElementProviderFragment
  HRESULT STDMETHODCALLTYPE Navigate(NavigateDirection direction, IRawElementProviderFragment** out) override;
  HRESULT STDMETHODCALLTYPE GetRuntimeId(SAFEARRAY** out) override;
  HRESULT STDMETHODCALLTYPE get_BoundingRectangle(UiaRect* out) override;
  HRESULT STDMETHODCALLTYPE GetEmbeddedFragmentRoots(SAFEARRAY** out) override;
  HRESULT STDMETHODCALLTYPE SetFocus() override;
  HRESULT STDMETHODCALLTYPE get_FragmentRoot(IRawElementProviderFragmentRoot** out) override;

  // IRawElementProviderFragmentRoot
  HRESULT STDMETHODCALLTYPE ElementProviderFromPoint(double x, double y, IRawElementProviderFragment** out) override;
  HRESULT STDMETHODCALLTYPE GetFocus(IRawElementProviderFragment** out) override;

 private:
  std::atomic<ULONG> refs_{1};
  std::shared_ptr<UiaTree> tree_;
};

#pragma GCC diagnostic pop

}  // namespace vd::win32
