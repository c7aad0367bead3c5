/*
 * Presents the controls a window draws for itself to UI Automation clients as a flat tree: a root
 * fragment stands for the window and the drawn controls are its children. Both kinds of provider
 * share one State, whose list of controls is a snapshot taken from the describe callback and
 * replaced by treeChanged. A control's provider keeps a serial rather than a pointer and looks it
 * up on each request, so a control that has gone is answered with "not available". Providers own
 * the State, while the State points back at them without a reference, which lets a client hold a
 * provider longer than the Accessibility object lives.
 */
#include "win32/accessibility.h"

#include <ole2.h>
#include <uiautomationclient.h>
#include <uiautomationcore.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <unordered_set>
#include <utility>

// COM interfaces have no virtual destructor by design: objects are deleted
// by their own Release, never through an interface pointer.
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

namespace vd::win32 {

namespace {

// From uiautomationcoreapi.h, which mingw ships in a form C++ cannot read
// (a parameter named `new`).
constexpr long kRootObjectId = -25;
// As the first number of a runtime id, this tells UI Automation to put the host window's own id in
// front of the numbers that follow.
constexpr int kAppendRuntimeId = 3;
// The literal does not fit a signed 32-bit value, hence the cast to HRESULT here and below.
constexpr HRESULT kElementNotEnabled = static_cast<HRESULT>(0x80040200);
constexpr HRESULT kElementNotAvailable = static_cast<HRESULT>(0x80040201);

// What mingw's UI Automation headers leave out: the control types, events
// and the Invoke pattern's interface, as Windows' own headers define them.
constexpr long kButtonControlType = 50000;
constexpr long kEditControlType = 50004;
constexpr long kProgressBarControlType = 50012;
constexpr long kStatusBarControlType = 50017;
constexpr long kTextControlType = 50020;
constexpr long kGroupControlType = 50026;
constexpr long kWindowControlType = 50032;
// focusChanged raises this one; the two after it come from treeChanged, for a new alert and a new
// status.
constexpr EVENTID kFocusChangedEvent = 20005;
constexpr EVENTID kSystemAlertEvent = 20023;
constexpr EVENTID kLiveRegionChangedEvent = 20024;
// Polite lets a screen reader finish what it is saying first; assertive asks it to speak at once.
constexpr long kLivePolite = 1;
constexpr long kLiveAssertive = 2;
constexpr PROPERTYID kIsDialogProperty = 30174;

// Clients call through the vtable, so Invoke has to sit right after IUnknown's three slots and use
// the COM calling convention.
struct IInvokeProviderShim : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke() = 0;
};
constexpr IID kIidInvokeProvider = {0x54fcb24b, 0xe18e, 0x47a2, {0xb4, 0xd3, 0xec, 0xcb, 0xe7, 0x75, 0x99, 0xa2}};

// The Value pattern's interface, which mingw's headers leave out too, in
// the order of Windows' own uiautomationcore.h.
struct IValueProviderShim : IUnknown {
  // These three must stay in this order: a client built against the Windows headers calls them by
  // their position in the vtable.
  virtual HRESULT STDMETHODCALLTYPE SetValue(LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Value(BSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsReadOnly(BOOL* readOnly) = 0;
};
constexpr IID kIidValueProvider = {0xc7935180, 0x6fb3, 0x4201, {0xb1, 0x74, 0x7d, 0xf7, 0x3a, 0xdb, 0xf6, 0x4a}};

// uiautomationcore.dll, loaded when first asked for: mingw has no import
// library for it, and a window that nobody inspects never needs it. From
// System32 only: it is no KnownDLL, so a bare name would be looked for in the
// executable's folder first, which a per-user install lets the user (and
// whatever runs as the user) write to.
struct UiaCore {
  using ReturnProvider = LRESULT(WINAPI*)(HWND, WPARAM, LPARAM, IRawElementProviderSimple*);
  using HostProvider = HRESULT(WINAPI*)(HWND, IRawElementProviderSimple**);
  using RaiseEvent = HRESULT(WINAPI*)(IRawElementProviderSimple*, EVENTID);
  using Listening = BOOL(WINAPI*)();
  // Each pointer stays null when the DLL or that export is missing, so callers test the ones they
  // need before using them.
  ReturnProvider returnProvider = nullptr;
  HostProvider hostProvider = nullptr;
  RaiseEvent raiseEvent = nullptr;
  Listening listening = nullptr;

  // The static is filled once, on the first call, even when threads race for it. The DLL is not
  // unloaded again, which keeps the pointers valid until the process ends.
  static const UiaCore& get() {
    static const UiaCore core = [] {
      UiaCore c;
      if (HMODULE dll = LoadLibraryExW(L"uiautomationcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {
        load(dll, "UiaReturnRawElementProvider", c.returnProvider);
        load(dll, "UiaHostProviderFromHwnd", c.hostProvider);
        load(dll, "UiaRaiseAutomationEvent", c.raiseEvent);
        load(dll, "UiaClientsAreListening", c.listening);
      }
      return c;
    }();
    return core;
  }

  // Copies the bytes of the address because FARPROC and Fn are unrelated function pointer types;
  // the assertion makes sure both have the same size. A missing export leaves `out` as it was.
  template <typename Fn>
  static void load(HMODULE dll, const char* name, Fn& out) {
    FARPROC proc = GetProcAddress(dll, name);
    static_assert(sizeof out == sizeof proc);
    if (proc) std::memcpy(&out, &proc, sizeof out);
  }
};

// Empty text gives VT_EMPTY, not an empty BSTR, and get_Value depends on telling the two apart.
// Otherwise the receiver of the variant owns the string and has to free it.
VARIANT bstrVariant(const std::string& utf8) {
  VARIANT v;
  VariantInit(&v);
  if (utf8.empty()) return v;
  // The first call measures and the second converts. The explicit length means no terminator is
  // counted: the two UTF-8 bytes of "é" give n = 1.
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
  // VARIANT_TRUE is -1, so a plain C++ true, which converts to 1, would not do here.
  v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  return v;
}

// UI Automation has no control type for an alert, so it is a group here and its urgency comes from
// the live setting in GetPropertyValue. The return after the switch covers a value outside the
// enumerators.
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

class ControlProvider;

// Held by shared_ptr from Accessibility and from the providers; shared_from_this lets the methods
// here hand a new provider its share.
struct Accessibility::State : std::enable_shared_from_this<Accessibility::State> {
  HWND window = nullptr;
  Describe describe;
  Activate activate;
  Accessibility::SetValue setValue;
  // Cleared when the Accessibility object goes; find and refresh then yield nothing, although
  // providers may still be around.
  bool alive = true;
  std::vector<AccessibleControl> controls;  // as of the last render
  // The ControlProvider constructor adds itself and the destructor takes itself out, so an entry
  // here does not outlive its object.
  std::vector<ControlProvider*> providers;  // handed out, weak
  IRawElementProviderSimple* root = nullptr;  // weak; made on demand

  // The result points into `controls` and is good until the next refresh. Code that runs a
  // callback in between has to look the control up again.
  const AccessibleControl* find(std::uint64_t serial) const {
    if (!alive) return nullptr;
    for (const auto& c : controls) {
      if (c.serial == serial) return &c;
    }
    return nullptr;
  }
  // Replaces the whole list, so pointers and iterators into the old one become invalid.
  void refresh() { controls = alive && describe ? describe() : std::vector<AccessibleControl>{}; }
  // Where the client area's top left corner is on the screen. Control bounds are relative to it,
  // while UI Automation speaks in screen coordinates.
  POINT origin() const {
    POINT p{0, 0};
    if (window) ClientToScreen(window, &p);
    return p;
  }
  // This and rootProvider return a reference that belongs to the caller, who must release it or
  // pass it on.
  IRawElementProviderSimple* providerFor(std::uint64_t serial);
  IRawElementProviderFragmentRoot* rootProvider();
};

// The common COM plumbing of both providers.
template <typename Self>
class Refcounted {
 public:
  ULONG STDMETHODCALLTYPE addRef() { return ++refs_; }
  ULONG STDMETHODCALLTYPE release() {
    // The decremented value is kept rather than read again: another thread could change the count
    // in between, and two could then both see 0.
    const ULONG left = --refs_;
    // The cast to Self runs the right destructor although none of the bases has a virtual one.
    // Self therefore has to be the most derived class.
    if (left == 0) delete static_cast<Self*>(this);
    return left;
  }

 protected:
  // Starts at 1: whoever calls new already holds the first reference.
  std::atomic<ULONG> refs_{1};
};

// One control as clients see it. It may outlive the control, and even the window, since it holds
// no more than the shared state and a serial.
class ControlProvider final : public IRawElementProviderSimple,
                              public IRawElementProviderFragment,
                              public IInvokeProviderShim,
                              public IValueProviderShim,
                              public Refcounted<ControlProvider> {
 public:
  ControlProvider(std::shared_ptr<Accessibility::State> state, std::uint64_t serial)
      : state_(std::move(state)), serial_(serial) {
    state_->providers.push_back(this);
  }
  ~ControlProvider() {
    auto& list = state_->providers;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
  std::uint64_t serial() const noexcept { return serial_; }

  // IUnknown, one for all three interfaces.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    // Each interface base brings its own IUnknown, so a direct cast would be ambiguous. COM also
    // wants the same IUnknown pointer at each request, and it is taken from the first base.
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
    addRef();
    return S_OK;
  }
  // This one override serves the IUnknown slots of all the interface bases, so they share a single
  // count.
  ULONG STDMETHODCALLTYPE AddRef() override { return addRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return release(); }

  // IRawElementProviderSimple
  HRESULT STDMETHODCALLTYPE get_ProviderOptions(ProviderOptions* out) override {
    *out = static_cast<ProviderOptions>(ProviderOptions_ServerSideProvider | ProviderOptions_UseComThreading);
    // UseComThreading has UI Automation respect the COM apartment the provider belongs to, which
    // matters because the state is read and changed without a lock.
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPatternProvider(PATTERNID pattern, IUnknown** out) override {
    *out = nullptr;
    const AccessibleControl* c = state_->find(serial_);
    if (!c) return kElementNotAvailable;
    // The Invoke pattern is not offered yet: called through it under wine,
    // the call never reached Invoke (see the README); buttons are reached
    // by keyboard focus and their names.
    if (pattern == UIA_ValuePatternId && c->role == AccessibleRole::edit) {
      *out = static_cast<IValueProviderShim*>(this);
      // The pointer handed out carries a reference of its own, as COM requires.
      addRef();
    }
    // A pattern the control lacks is no error: UI Automation expects null together with S_OK.
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPropertyValue(PROPERTYID property, VARIANT* out) override {
    // A property left at VT_EMPTY counts as not supplied, and UI Automation falls back to its
    // default. The cases below use this for properties that do not fit the role.
    VariantInit(out);
    const AccessibleControl* c = state_->find(serial_);
    if (!c) return kElementNotAvailable;
    const bool button = c->role == AccessibleRole::button;
    const bool edit = c->role == AccessibleRole::edit;
    switch (property) {
      case UIA_ControlTypePropertyId: *out = longVariant(controlTypeOf(c->role)); break;
      case UIA_NamePropertyId: *out = bstrVariant(c->name); break;
      case UIA_HelpTextPropertyId: *out = bstrVariant(c->description); break;
      case UIA_IsEnabledPropertyId: *out = boolVariant(c->enabled); break;
      // A disabled button reports false here, as does text whether enabled or not.
      case UIA_IsKeyboardFocusablePropertyId: *out = boolVariant((button || edit) && c->enabled); break;
      case UIA_HasKeyboardFocusPropertyId: *out = boolVariant(c->focused); break;
      case UIA_IsControlElementPropertyId: case UIA_IsContentElementPropertyId: *out = boolVariant(true); break;
      case UIA_LiveSettingPropertyId:
        if (c->role == AccessibleRole::alert) *out = longVariant(kLiveAssertive);
        if (c->role == AccessibleRole::status) *out = longVariant(kLivePolite);
        break;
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
  HRESULT STDMETHODCALLTYPE get_HostRawElementProvider(IRawElementProviderSimple** out) override {
    *out = nullptr;
    // A control drawn in an overlay window is that window's element: a
    // client that finds the window under the pointer finds the control.
    const AccessibleControl* c = state_->find(serial_);
    const auto& core = UiaCore::get();
    if (c && c->host && core.hostProvider) return core.hostProvider(c->host, out);
    // Null stands for a control without a window of its own, drawn directly in the main one.
    return S_OK;
  }

  // IRawElementProviderFragment: every control is a child of the root, in
  // the order they are drawn.
  HRESULT STDMETHODCALLTYPE Navigate(NavigateDirection direction, IRawElementProviderFragment** out) override {
    *out = nullptr;
    // Reads the list without asking `alive`; this works because the Accessibility destructor
    // empties it, so the search then fails.
    const auto& all = state_->controls;
    auto it = std::find_if(all.begin(), all.end(), [&](const AccessibleControl& c) { return c.serial == serial_; });
    if (it == all.end()) return kElementNotAvailable;
    const AccessibleControl* next = nullptr;
    if (direction == NavigateDirection_Parent) {
      return state_->rootProvider()->QueryInterface(__uuidof(IRawElementProviderFragment), reinterpret_cast<void**>(out));
    }
    // With serials 7, 8, 9 in the list, next from 8 is 9 and previous is 7. Next from 9 stays
    // null, since one past the end must not be dereferenced.
    if (direction == NavigateDirection_NextSibling && it + 1 != all.end()) next = &*(it + 1);
    if (direction == NavigateDirection_PreviousSibling && it != all.begin()) next = &*(it - 1);
    // The end of the row lands here, and so do the first and last child directions: a control has
    // no children.
    if (!next) return S_OK;
    IRawElementProviderSimple* p = state_->providerFor(next->serial);
    const HRESULT hr = p->QueryInterface(__uuidof(IRawElementProviderFragment), reinterpret_cast<void**>(out));
    // providerFor gave one reference and QueryInterface added the client's; this drops ours.
    p->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE GetRuntimeId(SAFEARRAY** out) override {
    *out = SafeArrayCreateVector(VT_I4, 0, 2);
    if (!*out) return E_OUTOFMEMORY;
    LONG index = 0;
    int append = kAppendRuntimeId;
    SafeArrayPutElement(*out, &index, &append);
    index = 1;
    // The mask keeps the low 31 bits so that the int is not negative: serial 42 stays 42,
    // 0x80000005 becomes 5. Clients tell elements apart by this number, so it has to stay the same
    // for a control's lifetime.
    int id = static_cast<int>(serial_ & 0x7FFFFFFF);
    SafeArrayPutElement(*out, &index, &id);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BoundingRectangle(UiaRect* out) override {
    *out = UiaRect{};
    const AccessibleControl* c = state_->find(serial_);
    if (!c) return kElementNotAvailable;
    // UiaRect wants left, top, width and height. With the origin at (100, 200), bounds of 10, 20,
    // 90, 44 become 110, 220, 80, 24.
    const POINT o = state_->origin();
    *out = UiaRect{static_cast<double>(c->bounds.left + o.x), static_cast<double>(c->bounds.top + o.y),
                   static_cast<double>(c->bounds.right - c->bounds.left),
                   static_cast<double>(c->bounds.bottom - c->bounds.top)};
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetEmbeddedFragmentRoots(SAFEARRAY** out) override {
    *out = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetFocus() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_FragmentRoot(IRawElementProviderFragmentRoot** out) override {
    *out = state_->rootProvider();
    // The reference that rootProvider added passes to the client, so nothing is released here.
    return S_OK;
  }

  // IInvokeProvider
  HRESULT STDMETHODCALLTYPE Invoke() override {
    const AccessibleControl* c = state_->find(serial_);
    if (!c) return kElementNotAvailable;
    if (!c->enabled) return kElementNotEnabled;
    // A copy: the press may render, which replaces what the state holds.
    auto activate = state_->activate;
    // `c` must not be used after this call, since the list it points into may have been replaced.
    if (activate) activate(serial_);
    return S_OK;
  }

  // IValueProvider
  HRESULT STDMETHODCALLTYPE SetValue(LPCWSTR value) override {
    const AccessibleControl* c = state_->find(serial_);
    if (!c || c->role != AccessibleRole::edit) return kElementNotAvailable;
    if (!c->enabled) return kElementNotEnabled;
    // Null is refused, but an empty string is a valid value and clears the field.
    if (!value) return E_INVALIDARG;
    const std::wstring wide(value);
    std::string utf8;
    // WideCharToMultiByte fails on a length of 0, so an empty value skips the conversion and
    // leaves `utf8` empty.
    if (!wide.empty()) {
      const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                        nullptr);
      utf8.resize(static_cast<std::size_t>(n));
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), n, nullptr, nullptr);
    }
    auto setValue = state_->setValue;  // a copy: the edit may render
    if (setValue) setValue(serial_, utf8);
    // What a client reads back at once, before the next render.
    for (auto& control : state_->controls) {
      // Matched by serial instead of through `c`, which may point into a list that the callback
      // has replaced. If the control has gone, nothing matches and nothing is written.
      if (control.serial == serial_) control.value = utf8;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Value(BSTR* out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    const AccessibleControl* c = state_->find(serial_);
    if (!c || c->role != AccessibleRole::edit) return kElementNotAvailable;
    // A non-empty value's BSTR moves from `v` to the client, which is why `v` is not cleared. An
    // empty value arrives as VT_EMPTY and is turned into an empty BSTR.
    VARIANT v = bstrVariant(c->value);
    *out = v.vt == VT_BSTR ? v.bstrVal : SysAllocString(L"");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsReadOnly(BOOL* out) override {
    if (!out) return E_POINTER;
    *out = FALSE;
    // The output is set before the lookup, so it holds a defined value even when the control has
    // gone.
    return state_->find(serial_) ? S_OK : kElementNotAvailable;
  }

 private:
  std::shared_ptr<Accessibility::State> state_;
  std::uint64_t serial_;
};

// Stands for the window itself. Most of its answers are left empty so that the host provider fills
// them in; what it adds is the way to the controls, by navigation, by point and by focus.
class RootProvider final : public IRawElementProviderSimple,
                           public IRawElementProviderFragment,
                           public IRawElementProviderFragmentRoot,
                           public Refcounted<RootProvider> {
 public:
  explicit RootProvider(std::shared_ptr<Accessibility::State> state) : state_(std::move(state)) {}
  ~RootProvider() {
    // The state's pointer carries no reference, so it has to be cleared here; the next
    // rootProvider call then makes a new root.
    if (state_->root == this) state_->root = nullptr;
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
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
    addRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return addRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return release(); }

  HRESULT STDMETHODCALLTYPE get_ProviderOptions(ProviderOptions* out) override {
    *out = static_cast<ProviderOptions>(ProviderOptions_ServerSideProvider | ProviderOptions_UseComThreading);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPatternProvider(PATTERNID, IUnknown** out) override {
    *out = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPropertyValue(PROPERTYID, VARIANT* out) override {
    // The window itself: its name, type and place come from the host provider.
    VariantInit(out);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_HostRawElementProvider(IRawElementProviderSimple** out) override {
    *out = nullptr;
    const auto& core = UiaCore::get();
    // Once `alive` is false the window handle may be stale, so it is no longer passed on.
    if (state_->alive && state_->window && core.hostProvider) return core.hostProvider(state_->window, out);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Navigate(NavigateDirection direction, IRawElementProviderFragment** out) override {
    *out = nullptr;
    const auto& all = state_->controls;
    // front() and back() below need at least one element.
    if (all.empty()) return S_OK;
    const AccessibleControl* target = nullptr;
    if (direction == NavigateDirection_FirstChild) target = &all.front();
    if (direction == NavigateDirection_LastChild) target = &all.back();
    // Parent and sibling directions end here with null: the window's surroundings are known to the
    // host provider.
    if (!target) return S_OK;
    IRawElementProviderSimple* p = state_->providerFor(target->serial);
    const HRESULT hr = p->QueryInterface(__uuidof(IRawElementProviderFragment), reinterpret_cast<void**>(out));
    p->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE GetRuntimeId(SAFEARRAY** out) override {
    *out = nullptr;  // the host provider's
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BoundingRectangle(UiaRect* out) override {
    *out = UiaRect{};  // the host provider's
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetEmbeddedFragmentRoots(SAFEARRAY** out) override {
    *out = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetFocus() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_FragmentRoot(IRawElementProviderFragmentRoot** out) override {
    *out = this;
    addRef();
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE ElementProviderFromPoint(double x, double y, IRawElementProviderFragment** out) override {
    *out = nullptr;
    const POINT o = state_->origin();
    const auto& all = state_->controls;
    // The topmost first: later controls are drawn over earlier ones.
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
      // The point arrives in screen coordinates and is moved into the client area, where the
      // bounds are.
      const double cx = x - o.x, cy = y - o.y;
      // Right and bottom edges are outside: with left 10 and right 90, x = 89 hits and x = 90 does
      // not, so two controls that touch do not both claim the shared edge.
      if (cx >= it->bounds.left && cx < it->bounds.right && cy >= it->bounds.top && cy < it->bounds.bottom) {
        IRawElementProviderSimple* p = state_->providerFor(it->serial);
        const HRESULT hr = p->QueryInterface(__uuidof(IRawElementProviderFragment), reinterpret_cast<void**>(out));
        p->Release();
        return hr;
      }
    }
    // Null with S_OK says that the point lies on no control, which leaves the root as the element
    // there.
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetFocus(IRawElementProviderFragment** out) override {
    *out = nullptr;
    for (const auto& c : state_->controls) {
      // The first control with the flag wins; focusChanged sets it by serial, and a refresh takes
      // it from describe.
      if (!c.focused) continue;
      IRawElementProviderSimple* p = state_->providerFor(c.serial);
      const HRESULT hr = p->QueryInterface(__uuidof(IRawElementProviderFragment), reinterpret_cast<void**>(out));
      p->Release();
      return hr;
    }
    return S_OK;
  }

 private:
  std::shared_ptr<Accessibility::State> state_;
};

// Reuses the provider already handed out for this serial, so a client asking twice gets the same
// object. The serial is not checked against the list: a provider for a missing control answers
// "not available" by itself.
IRawElementProviderSimple* Accessibility::State::providerFor(std::uint64_t serial) {
  for (ControlProvider* p : providers) {
    if (p->serial() == serial) {
      // A reused provider needs a reference for this caller, while a new one starts with it.
      p->AddRef();
      return p;
    }
  }
  // The provider keeps the state alive; the state only lists it.
  return new ControlProvider(shared_from_this(), serial);
}

IRawElementProviderFragmentRoot* Accessibility::State::rootProvider() {
  if (root) {
    root->AddRef();
  } else {
    root = new RootProvider(shared_from_this());
  }
  IRawElementProviderFragmentRoot* out = nullptr;
  root->QueryInterface(__uuidof(IRawElementProviderFragmentRoot), reinterpret_cast<void**>(&out));
  // Either branch above leaves us one reference and QueryInterface adds another. Dropping ours
  // leaves exactly the caller's: for a new root the count goes 1, 2, 1.
  root->Release();
  return out;
}

// Stores the callbacks without calling describe; the first snapshot is taken by answer, root or
// treeChanged.
Accessibility::Accessibility(HWND window, Describe describe, Activate activate, SetValue setValue)
    : state_(std::make_shared<State>()) {
  state_->setValue = std::move(setValue);
  state_->window = window;
  state_->describe = std::move(describe);
  state_->activate = std::move(activate);
}

Accessibility::~Accessibility() {
  // Providers that clients still hold answer "not available" from now on.
  state_->alive = false;
  // Needed besides `alive`, because navigation, hit testing and the focus query read this list
  // directly. Dropping the callbacks below also lets go of whatever they captured, though clients
  // may keep the state itself alive.
  state_->controls.clear();
  state_->describe = nullptr;
  state_->activate = nullptr;
  state_->setValue = nullptr;
}

// False means the message was not handled and nothing was written to `result`; the caller then has
// to deal with it in another way.
bool Accessibility::answer(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  // The cast to a 32-bit long makes 0xFFFFFFE7 equal to -25 whether or not the upper half of a
  // 64-bit lParam was sign-extended. Requests for other object ids are declined.
  if (static_cast<long>(lParam) != kRootObjectId || !state_->window) return false;
  const auto& core = UiaCore::get();
  if (!core.returnProvider) return false;
  // A client may ask before the first treeChanged, and would otherwise find a window without
  // controls.
  if (state_->controls.empty()) state_->refresh();
  IRawElementProviderFragmentRoot* root = state_->rootProvider();
  IRawElementProviderSimple* simple = nullptr;
  root->QueryInterface(__uuidof(IRawElementProviderSimple), reinterpret_cast<void**>(&simple));
  root->Release();
  *result = core.returnProvider(state_->window, wParam, lParam, simple);
  // Gives up our reference; UI Automation has taken its own for as long as it needs the provider.
  simple->Release();
  return true;
}

// To be called after a render. The old serials are collected before refresh replaces the list, as
// they could not be recovered afterwards.
void Accessibility::treeChanged() {
  std::unordered_set<std::uint64_t> before;
  for (const auto& c : state_->controls) before.insert(c.serial);
  state_->refresh();
  const auto& core = UiaCore::get();
  // Comes after the refresh on purpose: the snapshot must be current even while no client listens
  // for events.
  if (!core.raiseEvent || !core.listening || !core.listening()) return;
  // An alert (the card) or a status (the snackbar) that appeared is read out.
  for (const auto& c : state_->controls) {
    // If the serials were 1 and 2 and are now 1, 2 and 5, an alert with serial 5 is announced. One
    // that keeps its serial and changes its text is not.
    if (before.count(c.serial) || (c.role != AccessibleRole::alert && c.role != AccessibleRole::status)) continue;
    IRawElementProviderSimple* p = state_->providerFor(c.serial);
    core.raiseEvent(p, c.role == AccessibleRole::alert ? kSystemAlertEvent : kLiveRegionChangedEvent);
    p->Release();
  }
}

// Serial 0 stands for no focused control: the flags are brought up to date, but no event is
// raised.
void Accessibility::focusChanged(std::uint64_t serial) {
  // The flags change before the event goes out, so a client that reacts by asking for the focus
  // finds the new control.
  for (auto& c : state_->controls) c.focused = c.serial == serial;
  const auto& core = UiaCore::get();
  if (!serial || !core.raiseEvent || !core.listening || !core.listening()) return;
  IRawElementProviderSimple* p = state_->providerFor(serial);
  core.raiseEvent(p, kFocusChangedEvent);
  p->Release();
}

// The same root that answer gives out, without a window message or the UI Automation DLL. The
// caller has to release it.
IRawElementProviderFragmentRoot* Accessibility::root() {
  if (state_->controls.empty()) state_->refresh();
  return state_->rootProvider();
}

}  // namespace vd::win32
