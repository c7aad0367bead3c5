#include "win32/uia_root_provider.h"

#include <utility>

#include "win32/uia_control_provider.h"
#include "win32/uia_core.h"
#include "win32/uia_tree.h"

namespace vd::win32 {

UiaRootProvider::UiaRootProvider(std::shared_ptr<UiaTree> tree) : tree_(std::move(tree)) {}

UiaRootProvider::~UiaRootProvider() { tree_->forget(this); }

HRESULT STDMETHODCALLTYPE UiaRootProvider::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == __uuidof(IUnknown) || iid == __uuidof(IRawElementProviderSimple)) {
    *out = static_cast<IRawElementProviderSimple*>(this);
  } else if (iid == __uuidof(IRawElementProviderFragment)) {
    *out = static_cast<IRawElementProviderFragment*>(this);
  } else if (iid == __uuidof(IRawElementProviderFragmentRoot)) {
    *out = static_cast<IRawElementProviderFragmentRoot*>(this);
  } else {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG STDMETHODCALLTYPE UiaRootProvider::AddRef() { return ++refs_; }

ULONG STDMETHODCALLTYPE UiaRootProvider::Release() {
  const ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

HRESULT STDMETHODCALLTYPE UiaRootProvider::get_ProviderOptions(ProviderOptions* out) {
  *out = static_cast<ProviderOptions>(ProviderOptions_ServerSideProvider | ProviderOptions_UseComThreading);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE UiaRootProvider::GetPatternProvider(PATTERNID, IUnknown** out) {
  *out = nullptr;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE UiaRootProvider::GetPropertyValue(PROPERTYID, VARIANT* out) {
  // The window itself: its name, type and place come from the host provider.
  VariantInit(out);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE UiaRootProvider::get_HostRawElementProvider(IRawElementProviderSimple** out) {
  *out = nullptr;
  const auto& core = UiaCore::get();
  if (tree_->alive() && tree_->window() && core.hostProvider) return core.hostProvider(tree_->window(), out);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE UiaRootProvider::Navigate(NavigateDirection direction, IRawElementProviderFragment** out) {
  *out = nullptr;
  const auto& all = tree_->controls();
  if (all.empty()) return S_OK;
  const AccessibleControl* target = nullptr;
  if (direction == NavigateDirection_FirstChild) target = &all.front();
  if (direction == NavigateDirection_LastChild) target = &all.back();
  if (!target) return S_OK;
  return tree_->providerFor(target->serial).CopyTo(out);
}

HRESULT STDMETHODCALLTYPE UiaRootProvider::GetRuntimeId(SAFEARRAY** out) {
  *out = nullptr;  // the host provider's
  return S_OK;
}

HRESULT STDMETHODCALLTYPE UiaRootProvider::get_BoundingRectangle(UiaRect* out) {
  *out = UiaRect{};  // the host provider's
  return S_OK;
}

HRESULT STDMETHODCALLTYPE UiaRootProvider::GetEmbeddedFragmentRoots(SAFEARRAY** out) {
  *out = nullptr;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE UiaRootProvider::SetFocus() { return S_OK; }

HRESULT STDMETHODCALLTYPE UiaRootProvider::get_FragmentRoot(IRawElementProviderFragmentRoot** out) {
  return QueryInterface(__uuidof(IRawElementProviderFragmentRoot), reinterpret_cast<void**>(out));
}

HRESULT STDMETHODCALLTYPE UiaRootProvider::ElementProviderFromPoint(double x, double y,
                                                                   IRawElementProviderFragment** out) {
  *out = nullptr;
  const POINT o = tree_->origin();
  const auto& all = tree_->controls();
  // The topmost first: later controls are drawn over earlier ones.
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    const double cx = x - o.x, cy = y - o.y;
    if (cx >= it->bounds.left && cx < it->bounds.right && cy >= it->bounds.top && cy < it->bounds.bottom) {
      return tree_->providerFor(it->serial).CopyTo(out);
    }
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE UiaRootProvider::GetFocus(IRawElementProviderFragment** out) {
  *out = nullptr;
  for (const auto& c : tree_->controls()) {
    if (c.focused) return tree_->providerFor(c.serial).CopyTo(out);
  }
  return S_OK;
}

}  // namespace vd::win32
