/*
 * Presents one control of the tree to UI Automation, so that screen readers and other clients can
 * read and operate it. The provider holds no copy of the control, just its serial and a shared
 * tree: the methods that need the control look it up again at each call and report it as not
 * available once it is gone. Properties, bounds and siblings are read from the tree, while
 * Invoke() and SetValue() pass the client's request back to it. The controls form a flat list
 * under the tree's root provider.
 */
#include "win32/uia_control_provider.h"

#include <ole2.h>
#include <uiautomationclient.h>

#include <algorithm>
#include <string>
#include <utility>

#include "win32/uia_core.h"
#include "win32/uia_root_provider.h"
#include "win32/uia_tree.h"

namespace vd::win32 {

namespace {

// From uiautomationcoreapi.h, which mingw ships in a form C++ cannot read
// (a parameter named `new`).
constexpr int kAppendRuntimeId = 3;
// Not enabled is for a control that exists but is disabled; not available is for one that has left
// the tree, or whose role does not fit the pattern called.
constexpr HRESULT kElementNotEnabled = static_cast<HRESULT>(0x80040200);
constexpr HRESULT kElementNotAvailable = static_cast<HRESULT>(0x80040201);

// What mingw's UI Automation headers leave out: the control types, as
// Windows' own headers define them.
constexpr long kButtonControlType = 50000;
constexpr long kEditControlType = 50004;
constexpr long kProgressBarControlType = 50012;
constexpr long kStatusBarControlType = 50017;
constexpr long kTextControlType = 50020;
constexpr long kGroupControlType = 50026;
constexpr long kWindowControlType = 50032;
// How a screen reader announces a change: polite waits until it has finished speaking, assertive
// may interrupt it.
constexpr long kLivePolite = 1;
constexpr long kLiveAssertive = 2;
constexpr PROPERTYID kIsDialogProperty = 30174;

// An empty string gives an empty variant (VT_EMPTY), not an empty BSTR; get_Value() depends on
// telling the two apart. The BSTR belongs to whoever receives the variant.
VARIANT bstrVariant(const std::string& utf8) {
  VARIANT v;
  VariantInit(&v);
  if (utf8.empty()) return v;
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
  return v;
}

VARIANT longVariant(long value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = value;
  return v;
}

VARIANT boolVariant(bool value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BOOL;
  // VARIANT_TRUE is -1, so a C++ true, which converts to 1, must not be stored directly.
  v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  return v;
}

std::string utf8Of(const std::wstring& wide) {
  std::string utf8;
  if (wide.empty()) return utf8;
  const int n =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  utf8.resize(static_cast<std::size_t>(n));
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), n, nullptr, nullptr);
  return utf8;
}

// An alert is presented as a plain group; what sets it apart for a client is the live setting in
// GetPropertyValue(). The return after the switch covers a value outside the enumeration.
long controlTypeOf(AccessibleRole role) {
  switch (role) {
    case AccessibleRole::button: return kButtonControlType;
    case AccessibleRole::alert: return kGroupControlType;
    case AccessibleRole::dialog: return kWindowControlType;
    case AccessibleRole::status: return kStatusBarControlType;
    case AccessibleRole::progress: return kProgressBarControlType;
    case AccessibleRole::text: return kTextControlType;
    case AccessibleRole::edit: return kEditControlType;
  }
  return kTextControlType;
}

}  // namespace

UiaControlProvider::UiaControlProvider(std::shared_ptr<UiaTree> tree, std::uint64_t serial)
    : tree_(std::move(tree)), serial_(serial) {}

// tree_ is a shared pointer, so the tree is still alive while it is told that this provider goes
// away.
UiaControlProvider::~UiaControlProvider() { tree_->forget(this); }

// The interfaces are separate bases, so each needs its own cast to give the right pointer.
// IUnknown has to give the same pointer at every query, as COM compares objects by it, and so it
// goes through one fixed base. The role is not looked at here: GetPatternProvider() and the
// pattern methods do that.
HRESULT STDMETHODCALLTYPE UiaControlProvider::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == __uuidof(IUnknown) || iid == __uuidof(IRawElementProviderSimple)) {
    *out = static_cast<IRawElementProviderSimple*>(this);
  } else if (iid == __uuidof(IRawElementProviderFragment)) {
    *out = static_cast<IRawElementProviderFragment*>(this);
  } else if (iid == kIidInvokeProvider) {
    *out = static_cast<IInvokeProviderShim*>(this);
  } else if (iid == kIidValueProvider) {
    *out = static_cast<IValueProviderShim*>(this);
  } else {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The caller receives a reference of its own and must release it.
  AddRef();
  return S_OK;
}

ULONG STDMETHODCALLTYPE UiaControlProvider::AddRef() { return ++refs_; }

ULONG STDMETHODCALLTYPE UiaControlProvider::Release() {
  // The count is copied first, because no member may be read after the delete.
  const ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

// With COM threading, UI Automation keeps to the apartment the provider was made in: one made on a
// single-threaded apartment's thread is called on that thread. The methods here take no lock of
// their own.
HRESULT STDMETHODCALLTYPE UiaControlProvider::get_ProviderOptions(ProviderOptions* out) {
  *out = static_cast<ProviderOptions>(ProviderOptions_ServerSideProvider | ProviderOptions_UseComThreading);
  return S_OK;
}

// A null result with S_OK tells the client that the control does not support the pattern. Buttons
// offer Invoke and edits offer Value; a disabled control still offers its pattern, and the call
// itself is then refused.
HRESULT STDMETHODCALLTYPE UiaControlProvider::GetPatternProvider(PATTERNID pattern, IUnknown** out) {
  *out = nullptr;
  const AccessibleControl* c = tree_->find(serial_);
  if (!c) return kElementNotAvailable;
  // The pattern's object is the provider itself, through that interface.
  if (pattern == UIA_InvokePatternId && c->role == AccessibleRole::button) {
    return QueryInterface(kIidInvokeProvider, reinterpret_cast<void**>(out));
  }
  if (pattern == UIA_ValuePatternId && c->role == AccessibleRole::edit) {
    return QueryInterface(kIidValueProvider, reinterpret_cast<void**>(out));
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE UiaControlProvider::GetPropertyValue(PROPERTYID property, VARIANT* out) {
  // The variant starts empty and stays so for a property that is not handled or does not apply to
  // the role; UI Automation takes that as not supported and uses its default.
  VariantInit(out);
  const AccessibleControl* c = tree_->find(serial_);
  if (!c) return kElementNotAvailable;
  const bool button = c->role == AccessibleRole::button;
  const bool edit = c->role == AccessibleRole::edit;
  switch (property) {
    case UIA_ControlTypePropertyId: *out = longVariant(controlTypeOf(c->role)); break;
    case UIA_NamePropertyId: *out = bstrVariant(c->name); break;
    case UIA_HelpTextPropertyId: *out = bstrVariant(c->description); break;
    case UIA_IsEnabledPropertyId: *out = boolVariant(c->enabled); break;
    // Has to agree with the enabled state: a disabled button or edit is reported as not focusable.
    case UIA_IsKeyboardFocusablePropertyId: *out = boolVariant((button || edit) && c->enabled); break;
    case UIA_HasKeyboardFocusPropertyId: *out = boolVariant(c->focused); break;
    case UIA_IsControlElementPropertyId: case UIA_IsContentElementPropertyId: *out = boolVariant(true); break;
    case UIA_LiveSettingPropertyId:
      // Roles other than these two leave the variant empty, so their changes are not offered as
      // live announcements.
      if (c->role == AccessibleRole::alert) *out = longVariant(kLiveAssertive);
      if (c->role == AccessibleRole::status) *out = longVariant(kLivePolite);
      break;
    case UIA_IsInvokePatternAvailablePropertyId: *out = boolVariant(button); break;
    case UIA_IsValuePatternAvailablePropertyId: *out = boolVariant(edit); break;
    case UIA_ValueValuePropertyId:
      if (edit) *out = bstrVariant(c->value);
      break;
    case UIA_ValueIsReadOnlyPropertyId:
      if (edit) *out = boolVariant(false);
      break;
    case kIsDialogProperty:
      if (c->role == AccessibleRole::dialog) *out = boolVariant(true);
      break;
    default: break;
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE UiaControlProvider::get_HostRawElementProvider(IRawElementProviderSimple** out) {
  *out = nullptr;
  // A control drawn in an overlay window is that window's element: a
  // client that finds the window under the pointer finds the control.
  const AccessibleControl* c = tree_->find(serial_);
  const auto& core = UiaCore::get();
  // The host function can be missing, so it is tested before the call. Without it, or for a
  // control with no window of its own, the null result says that no window hosts this element.
  if (c && c->host && core.hostProvider) return core.hostProvider(c->host, out);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE UiaControlProvider::Navigate(NavigateDirection direction,
                                                        IRawElementProviderFragment** out) {
  *out = nullptr;
  const auto& all = tree_->controls();
  // Searched by hand instead of with find(), as the position in the list is needed to reach the
  // neighbours.
  auto it = std::find_if(all.begin(), all.end(), [&](const AccessibleControl& c) { return c.serial == serial_; });
  if (it == all.end()) return kElementNotAvailable;
  if (direction == NavigateDirection_Parent) return tree_->rootProvider().CopyTo(out);
  const AccessibleControl* next = nullptr;
  // The ends are tested before stepping. Of three controls, the second has the first and third as
  // siblings, while the third has no next one. First and last child match neither test and give
  // null with S_OK, since a control has no children here.
  if (direction == NavigateDirection_NextSibling && it + 1 != all.end()) next = &*(it + 1);
  if (direction == NavigateDirection_PreviousSibling && it != all.begin()) next = &*(it - 1);
  if (!next) return S_OK;
  return tree_->providerFor(next->serial).CopyTo(out);
}

// An id of two numbers: the marker that asks UI Automation to put the window's own id in front,
// then the serial, so serial 42 gives {3, 42}. It has to stay the same for as long as the control
// lives, because clients recognise elements by it.
HRESULT STDMETHODCALLTYPE UiaControlProvider::GetRuntimeId(SAFEARRAY** out) {
  *out = SafeArrayCreateVector(VT_I4, 0, 2);
  if (!*out) return E_OUTOFMEMORY;
  LONG index = 0;
  int append = kAppendRuntimeId;
  SafeArrayPutElement(*out, &index, &append);
  index = 1;
  // The array holds 32-bit signed values; the mask keeps the low 31 bits, so that the number is
  // not negative.
  int id = static_cast<int>(serial_ & 0x7FFFFFFF);
  SafeArrayPutElement(*out, &index, &id);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE UiaControlProvider::get_BoundingRectangle(UiaRect* out) {
  *out = UiaRect{};
  const AccessibleControl* c = tree_->find(serial_);
  if (!c) return kElementNotAvailable;
  // The tree's origin is added to the position but not to the size: left 10 and right 110 with an
  // origin of 500 give left 510 and width 100.
  const POINT o = tree_->origin();
  *out = UiaRect{static_cast<double>(c->bounds.left + o.x), static_cast<double>(c->bounds.top + o.y),
                 static_cast<double>(c->bounds.right - c->bounds.left),
                 static_cast<double>(c->bounds.bottom - c->bounds.top)};
  return S_OK;
}

// Null with S_OK means that no other fragment tree is embedded in this control.
HRESULT STDMETHODCALLTYPE UiaControlProvider::GetEmbeddedFragmentRoots(SAFEARRAY** out) {
  *out = nullptr;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE UiaControlProvider::SetFocus() { return S_OK; }

HRESULT STDMETHODCALLTYPE UiaControlProvider::get_FragmentRoot(IRawElementProviderFragmentRoot** out) {
  *out = nullptr;
  return tree_->rootProvider().CopyTo(out);
}

HRESULT STDMETHODCALLTYPE UiaControlProvider::Invoke() {
  const AccessibleControl* c = tree_->find(serial_);
  // The role is checked again, because QueryInterface() hands out this interface for any role and
  // a client may keep it while the tree changes.
  if (!c || c->role != AccessibleRole::button) return kElementNotAvailable;
  if (!c->enabled) return kElementNotEnabled;
  tree_->activate(serial_);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE UiaControlProvider::SetValue(LPCWSTR value) {
  const AccessibleControl* c = tree_->find(serial_);
  if (!c || c->role != AccessibleRole::edit) return kElementNotAvailable;
  if (!c->enabled) return kElementNotEnabled;
  // Only null is refused; an empty string is a valid value and is passed on as one.
  if (!value) return E_INVALIDARG;
  tree_->setValue(serial_, utf8Of(value));
  return S_OK;
}

HRESULT STDMETHODCALLTYPE UiaControlProvider::get_Value(BSTR* out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  const AccessibleControl* c = tree_->find(serial_);
  if (!c || c->role != AccessibleRole::edit) return kElementNotAvailable;
  // An empty value comes back as an empty variant and is replaced by a real empty BSTR, so that
  // the client does not receive null for it. The variant is not cleared, because its string now
  // belongs to the caller.
  VARIANT v = bstrVariant(c->value);
  *out = v.vt == VT_BSTR ? v.bstrVal : SysAllocString(L"");
  return S_OK;
}

// Agrees with the read-only property in GetPropertyValue(). The result is set before the lookup,
// so it is defined even when the control is gone.
HRESULT STDMETHODCALLTYPE UiaControlProvider::get_IsReadOnly(BOOL* out) {
  if (!out) return E_POINTER;
  *out = FALSE;
  return tree_->find(serial_) ? S_OK : kElementNotAvailable;
}

}  // namespace vd::win32
