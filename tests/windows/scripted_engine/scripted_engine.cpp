// The scripted engine's objects. Each implements one SDK interface (with its
// older versions) on top of a generated stub that answers E_NOTIMPL for
// every method the backend does not use, so their vtables are the header's.
#include "scripted_engine.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "com/ptr.h"
#include "sdk_stubs.h"
#include "support/window_composite.h"

namespace vd::webview::webview2::testing {
namespace {

std::atomic<int> gLiveObjects{0};

// A reference of our own to an object the backend handed in, for a later turn.
template <typename Interface>
ComPtr<Interface> retained(Interface* borrowed) {
  return ComPtr<Interface>(borrowed);
}

// A getter's answer: a reference of the caller's own, through the SDK's
// interface.
template <typename Interface, typename Object>
HRESULT handOut(const ComPtr<Object>& object, Interface** out) {
  return ComPtr<Interface>(object).CopyTo(out);
}

std::string utf8(const wchar_t* text) {
  if (!text || !*text) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
  if (size > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

// A COM string for the caller to free with CoTaskMemFree, as the SDK's are.
LPWSTR comString(const std::wstring& text) {
  const auto bytes = (text.size() + 1) * sizeof(wchar_t);
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (copy) std::memcpy(copy, text.c_str(), bytes);
  return copy;
}

// IUnknown for an engine object, counted among the live ones. `Interface`
// is the newest version implemented; QueryInterface also answers for the
// IIDs in `iids`, which name it and its older versions.
// -Wnon-virtual-dtor: COM interfaces have no virtual destructor by design;
// Release deletes through Fake, whose destructor is virtual.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
template <typename Stub>
class Fake : public Stub {
 public:
  explicit Fake(std::vector<const IID*> iids) : iids_(std::move(iids)) { ++gLiveObjects; }
  virtual ~Fake() { --gLiveObjects; }
  Fake(const Fake&) = delete;
  Fake& operator=(const Fake&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    bool known = IsEqualIID(iid, IID_IUnknown);
    for (const IID* each : iids_) known = known || IsEqualIID(iid, *each);
    if (!known) {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    *object = static_cast<Stub*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 private:
  ULONG refs_ = 1;
  std::vector<const IID*> iids_;
};

// Arguments of an event with a Handled flag, which the backend sets and the
// script reads back.
template <typename Stub>
class HandledArgs : public Fake<Stub> {
 public:
  using Fake<Stub>::Fake;
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override {
    if (!handled) return E_POINTER;
    *handled = handled_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    handled_ = handled;
    return S_OK;
  }
  bool handled() const { return handled_ != FALSE; }

 private:
  BOOL handled_ = FALSE;
};

// The handlers the backend registered for one event, by token.
template <typename Handler>
class Registry {
 public:
  HRESULT add(Handler* handler, EventRegistrationToken* token, std::int64_t& nextToken) {
    if (!handler || !token) return E_POINTER;
    token->value = nextToken++;
    live_[token->value] = ComPtr<Handler>(handler);
    return S_OK;
  }
  HRESULT remove(EventRegistrationToken token, int& badRemovals, bool keepRemoved) {
    auto it = live_.find(token.value);
    if (it == live_.end()) {
      ++badRemovals;
      return S_OK;  // the runtime ignores an unknown token too
    }
    if (keepRemoved) removed_.push_back(it->second);
    live_.erase(it);
    return S_OK;
  }
  // Copies first: a handler may remove itself or others while it runs.
  template <typename Call>
  void raise(bool toRemoved, Call call) {
    std::vector<ComPtr<Handler>> targets;
    for (const auto& [token, handler] : live_) targets.push_back(handler);
    if (toRemoved) targets.insert(targets.end(), removed_.begin(), removed_.end());
    for (const auto& handler : targets) call(handler.Get());
  }
  int count() const { return static_cast<int>(live_.size()); }
  void clear() {
    live_.clear();
    removed_.clear();
  }

 private:
  std::map<std::int64_t, ComPtr<Handler>> live_;
  std::vector<ComPtr<Handler>> removed_;
};

class WebView;

// The engine's state: one per process, as the runtime's browser process is
// one per user data folder.
struct State {
  HRESULT versionResult = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  std::wstring version;
  bool hasVersion = false;
  std::map<ScriptedEngine::Step, HRESULT> failures;
  std::deque<std::function<void()>> waiting;  // completed handlers not yet called
  std::wstring userDataFolder;
  HWND parentWindow = nullptr;

  std::int64_t nextToken = 1;
  int badRemovals = 0;
  bool deliverAfterRemoval = false;
  // Navigation ids raised so far: the engine raises NavigationStarting again,
  // with the same id and IsRedirected, for each redirect of a navigation.
  std::set<UINT64> startedNavigations;
  Registry<ICoreWebView2NavigationStartingEventHandler> navigationStarting;
  Registry<ICoreWebView2NavigationCompletedEventHandler> navigationCompleted;
  Registry<ICoreWebView2HistoryChangedEventHandler> historyChanged;
  Registry<ICoreWebView2PermissionRequestedEventHandler> permissionRequested;
  Registry<ICoreWebView2NewWindowRequestedEventHandler> newWindowRequested;
  Registry<ICoreWebView2ServerCertificateErrorDetectedEventHandler> serverCertificateErrorDetected;
  // ---- Find in page.
  Registry<ICoreWebView2FindMatchCountChangedEventHandler> findMatchCountChanged;
  Registry<ICoreWebView2FindActiveMatchIndexChangedEventHandler> findActiveMatchIndexChanged;
  INT32 findActive = -1;
  INT32 findCount = 0;
  Registry<ICoreWebView2ProcessFailedEventHandler> processFailed;
  // ---- The keyboard.
  Registry<ICoreWebView2AcceleratorKeyPressedEventHandler> acceleratorKeyPressed;
  Registry<ICoreWebView2MoveFocusRequestedEventHandler> moveFocusRequested;
  double zoomFactor = 1.0;
  // ---- The page beyond its main frame's navigations.
  Registry<ICoreWebView2ContentLoadingEventHandler> contentLoading;
  Registry<ICoreWebView2DOMContentLoadedEventHandler> domContentLoaded;
  Registry<ICoreWebView2NavigationStartingEventHandler> frameNavigationStarting;
  Registry<ICoreWebView2LaunchingExternalUriSchemeEventHandler> launchingExternalUriScheme;
  Registry<ICoreWebView2DownloadStartingEventHandler> downloadStarting;
  Registry<ICoreWebView2WebResourceResponseReceivedEventHandler> webResourceResponseReceived;
  // The navigation raised last, which the view's Stop ends.
  UINT64 lastNavigation = 0;
  // Where each navigation under way is, and the page shown (Source).
  std::map<UINT64, std::wstring> navigationAddresses;
  std::wstring source;
  struct Download;
  std::vector<std::shared_ptr<Download>> downloads;

  struct SavedPermission {
    COREWEBVIEW2_PERMISSION_KIND kind;
    std::wstring origin;
    COREWEBVIEW2_PERMISSION_STATE state;
  };
  std::vector<SavedPermission> savedPermissions;

  BOOL canGoBack = FALSE;
  BOOL canGoForward = FALSE;
  WebView* webView = nullptr;  // not a reference: whether it goes is the backend's doing

  std::vector<std::shared_ptr<ScriptedEngine::PermissionOutcome>> permissions;
  std::string calls;

  void record(const std::string& line);
  HRESULT failure(ScriptedEngine::Step step) const {
    auto it = failures.find(step);
    return it == failures.end() ? S_OK : it->second;
  }
  bool fails(ScriptedEngine::Step step) const { return failures.count(step) > 0; }
};

State& state() {
  static State instance;
  return instance;
}

// ------------------------------------------------------------------ driven
// Driven mode, for the whole client under wine: when the environment names a
// folder in VELORIN_SCRIPTED_ENGINE_DIR, the engine says a runtime is
// installed, answers creation calls by itself, shows its page as a child
// window painted in one colour, appends every call it records to calls.log in
// that folder, and runs the commands that the test drops there as files
// cmd-*.txt (one command a line, see runCommand), on the UI thread, from a
// timer of the thread that first asked for the runtime.
struct Driver {
  std::wstring folder;
  bool on = false;
  bool started = false;
  // VELORIN_SCRIPTED_ENGINE_HOLD set: creation waits for the command "create",
  // so that the test sees the window before the view exists.
  bool hold = false;
  COLORREF pageColour = RGB(0x8E, 0x24, 0xAA);
};

Driver& driver() {
  static Driver instance = [] {
    Driver d;
    wchar_t folder[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableW(L"VELORIN_SCRIPTED_ENGINE_DIR", folder, MAX_PATH);
    if (length > 0 && length < MAX_PATH) {
      d.folder = folder;
      d.on = true;
      d.hold = GetEnvironmentVariableW(L"VELORIN_SCRIPTED_ENGINE_HOLD", nullptr, 0) > 0;
    }
    return d;
  }();
  return instance;
}

void State::record(const std::string& line) {
  calls += line + "\n";
  if (!driver().on) return;
  std::ofstream log(std::filesystem::path(driver().folder + L"\\calls.log"), std::ios::app | std::ios::binary);
  log << line << "\n";
}

const char* stateName(COREWEBVIEW2_PERMISSION_STATE value) {
  return value == COREWEBVIEW2_PERMISSION_STATE_ALLOW  ? "allow"
         : value == COREWEBVIEW2_PERMISSION_STATE_DENY ? "deny"
                                                       : "default";
}

constexpr wchar_t kPageClass[] = L"VelorinScriptedPage";

LRESULT CALLBACK pageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // WM_PRINTCLIENT too, for "compose".
  if (::vd::testing::paintInOneColour(window, message, wParam, driver().pageColour)) return 0;
  if (message == WM_LBUTTONDOWN) {
    state().record("PageClicked");
    SetFocus(window);  // a click in the page gives it the keyboard
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// The page: a child of the host's window, as the runtime's view is.
HWND createPage(HWND parent) {
  if (!driver().on || !IsWindow(parent)) return nullptr;
  static const bool registered = [] {
    WNDCLASSEXW page{};
    page.cbSize = sizeof page;
    page.lpfnWndProc = &pageProc;
    page.hInstance = GetModuleHandleW(nullptr);
    page.lpszClassName = kPageClass;
    page.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
    return RegisterClassExW(&page) != 0;
  }();
  if (!registered) return nullptr;
  return CreateWindowExW(0, kPageClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, 0, 0, parent, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
}

void startDriver();

// The view's settings: every put of the first settings interface is
// recorded, so that a test sees what the backend changed and what it left.
class Settings final : public Fake<StubICoreWebView2Settings> {
 public:
  Settings() : Fake({&IID_ICoreWebView2Settings}) {}
#define VELORIN_RECORDED_SETTING(Name)                                        \
  HRESULT STDMETHODCALLTYPE put_##Name(BOOL value) override {                \
    state().record(std::string("Setting " #Name " ") + (value ? "1" : "0")); \
    return S_OK;                                                             \
  }
  VELORIN_RECORDED_SETTING(IsScriptEnabled)
  VELORIN_RECORDED_SETTING(IsWebMessageEnabled)
  VELORIN_RECORDED_SETTING(AreDefaultScriptDialogsEnabled)
  VELORIN_RECORDED_SETTING(IsStatusBarEnabled)
  VELORIN_RECORDED_SETTING(AreDevToolsEnabled)
  VELORIN_RECORDED_SETTING(AreDefaultContextMenusEnabled)
  VELORIN_RECORDED_SETTING(AreHostObjectsAllowed)
  VELORIN_RECORDED_SETTING(IsZoomControlEnabled)
  VELORIN_RECORDED_SETTING(IsBuiltInErrorPageEnabled)
#undef VELORIN_RECORDED_SETTING
};

class PermissionSetting final : public Fake<StubICoreWebView2PermissionSetting> {
 public:
  explicit PermissionSetting(State::SavedPermission saved)
      : Fake({&IID_ICoreWebView2PermissionSetting}), saved_(std::move(saved)) {}
  HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* value) override {
    if (!value) return E_POINTER;
    *value = saved_.kind;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_PermissionOrigin(LPWSTR* value) override {
    if (!value) return E_POINTER;
    *value = comString(saved_.origin);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_PermissionState(COREWEBVIEW2_PERMISSION_STATE* value) override {
    if (!value) return E_POINTER;
    *value = saved_.state;
    return S_OK;
  }

 private:
  State::SavedPermission saved_;
};

class PermissionSettings final : public Fake<StubICoreWebView2PermissionSettingCollectionView> {
 public:
  explicit PermissionSettings(const std::vector<State::SavedPermission>& saved)
      : Fake({&IID_ICoreWebView2PermissionSettingCollectionView}) {
    for (const auto& each : saved) settings_.push_back(com::adopt<PermissionSetting>(new PermissionSetting(each)));
  }
  HRESULT STDMETHODCALLTYPE get_Count(UINT32* value) override {
    if (!value) return E_POINTER;
    *value = static_cast<UINT32>(settings_.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32 index, ICoreWebView2PermissionSetting** value) override {
    if (!value) return E_POINTER;
    if (index >= settings_.size()) return E_INVALIDARG;
    return handOut(settings_[index], value);
  }

 private:
  std::vector<ComPtr<PermissionSetting>> settings_;
};

// The profile answers on a later turn, as the runtime does.
class Profile final : public Fake<StubICoreWebView2Profile4> {
 public:
  Profile()
      : Fake({&IID_ICoreWebView2Profile, &IID_ICoreWebView2Profile2, &IID_ICoreWebView2Profile3,
              &IID_ICoreWebView2Profile4}) {}
  HRESULT STDMETHODCALLTYPE GetNonDefaultPermissionSettings(
      ICoreWebView2GetNonDefaultPermissionSettingsCompletedHandler* handler) override {
    state().record("GetNonDefaultPermissionSettings");
    if (!handler) return E_POINTER;
    if (HRESULT failed = state().failure(ScriptedEngine::Step::permissionSettings); FAILED(failed)) return failed;
    state().waiting.push_back([handler = retained(handler)] {
      auto view = com::adopt<PermissionSettings>(new PermissionSettings(state().savedPermissions));
      handler->Invoke(S_OK, view.Get());
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetPermissionState(COREWEBVIEW2_PERMISSION_KIND kind, LPCWSTR origin,
                                               COREWEBVIEW2_PERMISSION_STATE value,
                                               ICoreWebView2SetPermissionStateCompletedHandler* handler) override {
    state().record("SetPermissionState " + std::to_string(static_cast<int>(kind)) + " " + utf8(origin) + " " +
                   stateName(value));
    if (!handler || !origin) return E_POINTER;
    state().waiting.push_back([handler = retained(handler), kind, where = std::wstring(origin), value] {
      if (HRESULT failed = state().failure(ScriptedEngine::Step::permissionReset); FAILED(failed)) {
        handler->Invoke(failed);
        return;
      }
      auto& saved = state().savedPermissions;
      saved.erase(std::remove_if(saved.begin(), saved.end(),
                                 [&](const auto& each) { return each.kind == kind && each.origin == where; }),
                  saved.end());
      if (value != COREWEBVIEW2_PERMISSION_STATE_DEFAULT) saved.push_back({kind, where, value});
      handler->Invoke(S_OK);
    });
    return S_OK;
  }
};

// ---- Find in page.

class FindOptions final : public Fake<StubICoreWebView2FindOptions> {
 public:
  FindOptions() : Fake({&IID_ICoreWebView2FindOptions}) {}
  HRESULT STDMETHODCALLTYPE put_FindTerm(LPCWSTR value) override {
    term = value ? value : L"";
    return S_OK;
  }
#define VELORIN_FIND_OPTION(Name, field)                            \
  HRESULT STDMETHODCALLTYPE put_##Name(BOOL value) override {       \
    field = value;                                                  \
    return S_OK;                                                    \
  }                                                                 \
  HRESULT STDMETHODCALLTYPE get_##Name(BOOL* value) override {      \
    if (!value) return E_POINTER;                                   \
    *value = field;                                                 \
    return S_OK;                                                    \
  }
  VELORIN_FIND_OPTION(IsCaseSensitive, caseSensitive)
  VELORIN_FIND_OPTION(ShouldMatchWord, matchWord)
  VELORIN_FIND_OPTION(ShouldHighlightAllMatches, highlightAll)
  VELORIN_FIND_OPTION(SuppressDefaultFindDialog, suppressDialog)
#undef VELORIN_FIND_OPTION
  std::wstring term;
  // The runtime's defaults.
  BOOL caseSensitive = FALSE, matchWord = FALSE, highlightAll = TRUE, suppressDialog = FALSE;
};

class Find final : public Fake<StubICoreWebView2Find> {
 public:
  Find() : Fake({&IID_ICoreWebView2Find}) {}
  HRESULT STDMETHODCALLTYPE get_ActiveMatchIndex(INT32* value) override {
    if (!value) return E_POINTER;
    *value = state().findActive;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_MatchCount(INT32* value) override {
    if (!value) return E_POINTER;
    *value = state().findCount;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_MatchCountChanged(ICoreWebView2FindMatchCountChangedEventHandler* handler,
                                                  EventRegistrationToken* token) override {
    return state().findMatchCountChanged.add(handler, token, state().nextToken);
  }
  HRESULT STDMETHODCALLTYPE remove_MatchCountChanged(EventRegistrationToken token) override {
    return state().findMatchCountChanged.remove(token, state().badRemovals, state().deliverAfterRemoval);
  }
  HRESULT STDMETHODCALLTYPE add_ActiveMatchIndexChanged(ICoreWebView2FindActiveMatchIndexChangedEventHandler* handler,
                                                        EventRegistrationToken* token) override {
    return state().findActiveMatchIndexChanged.add(handler, token, state().nextToken);
  }
  HRESULT STDMETHODCALLTYPE remove_ActiveMatchIndexChanged(EventRegistrationToken token) override {
    return state().findActiveMatchIndexChanged.remove(token, state().badRemovals, state().deliverAfterRemoval);
  }
  // Only our own options object: the backend can make no other.
  HRESULT STDMETHODCALLTYPE Start(ICoreWebView2FindOptions* options,
                                  ICoreWebView2FindStartCompletedHandler* handler) override {
    if (!options || !handler) return E_POINTER;
    const auto* o = static_cast<FindOptions*>(options);
    state().record("FindStart " + utf8(o->term.c_str()) + " case=" + (o->caseSensitive ? "1" : "0") +
                   " word=" + (o->matchWord ? "1" : "0") + " highlight=" + (o->highlightAll ? "1" : "0") +
                   " suppressDialog=" + (o->suppressDialog ? "1" : "0"));
    state().waiting.push_back([handler = retained(handler)] { handler->Invoke(S_OK); });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE FindNext() override {
    state().record("FindNext");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE FindPrevious() override {
    state().record("FindPrevious");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Stop() override {
    state().record("FindStop");
    return S_OK;
  }
};

// NavigationCompleted, cancelled, for a navigation the view's Stop ended.
void completeStopped(UINT64 id);

class WebView final : public Fake<StubICoreWebView2_28> {
 public:
  WebView()
      : Fake({&IID_ICoreWebView2, &IID_ICoreWebView2_2, &IID_ICoreWebView2_3, &IID_ICoreWebView2_4,
              &IID_ICoreWebView2_5, &IID_ICoreWebView2_6, &IID_ICoreWebView2_7, &IID_ICoreWebView2_8,
              &IID_ICoreWebView2_9, &IID_ICoreWebView2_10, &IID_ICoreWebView2_11, &IID_ICoreWebView2_12,
              &IID_ICoreWebView2_13, &IID_ICoreWebView2_14, &IID_ICoreWebView2_15, &IID_ICoreWebView2_16,
              &IID_ICoreWebView2_17, &IID_ICoreWebView2_18, &IID_ICoreWebView2_19, &IID_ICoreWebView2_20,
              &IID_ICoreWebView2_21, &IID_ICoreWebView2_22, &IID_ICoreWebView2_23, &IID_ICoreWebView2_24,
              &IID_ICoreWebView2_25, &IID_ICoreWebView2_26, &IID_ICoreWebView2_27, &IID_ICoreWebView2_28}),
        settings_(com::adopt<Settings>(new Settings())),
        profile_(com::adopt<Profile>(new Profile())),
        find_(com::adopt<Find>(new Find())) {
    state().webView = this;
  }

  HRESULT STDMETHODCALLTYPE get_Find(ICoreWebView2Find** find) override {
    if (!find) return E_POINTER;
    return handOut(find_, find);
  }

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
    if (!settings) return E_POINTER;
    if (HRESULT failed = state().failure(ScriptedEngine::Step::settings); FAILED(failed)) {
      *settings = nullptr;
      return failed;
    }
    return handOut(settings_, settings);
  }
  HRESULT STDMETHODCALLTYPE get_Profile(ICoreWebView2Profile** profile) override {
    if (!profile) return E_POINTER;
    return handOut(profile_, profile);
  }
  HRESULT STDMETHODCALLTYPE add_ServerCertificateErrorDetected(
      ICoreWebView2ServerCertificateErrorDetectedEventHandler* handler, EventRegistrationToken* token) override {
    return state().serverCertificateErrorDetected.add(handler, token, state().nextToken);
  }
  HRESULT STDMETHODCALLTYPE remove_ServerCertificateErrorDetected(EventRegistrationToken token) override {
    return state().serverCertificateErrorDetected.remove(token, state().badRemovals, state().deliverAfterRemoval);
  }
  ~WebView() override {
    if (state().webView == this) state().webView = nullptr;
  }

  HRESULT STDMETHODCALLTYPE Stop() override {
    state().record("Stop");
    // The runtime ends the navigation as cancelled, on a later message.
    if (const UINT64 id = state().lastNavigation) state().waiting.push_back([id] { completeStopped(id); });
    return S_OK;
  }
#define VELORIN_SCRIPTED_EVENT(Name, Handler, field)                                               \
  HRESULT STDMETHODCALLTYPE add_##Name(Handler* handler, EventRegistrationToken* token) override { \
    return state().field.add(handler, token, state().nextToken);                                  \
  }                                                                                               \
  HRESULT STDMETHODCALLTYPE remove_##Name(EventRegistrationToken token) override {                \
    return state().field.remove(token, state().badRemovals, state().deliverAfterRemoval);         \
  }
  VELORIN_SCRIPTED_EVENT(ContentLoading, ICoreWebView2ContentLoadingEventHandler, contentLoading)
  VELORIN_SCRIPTED_EVENT(DOMContentLoaded, ICoreWebView2DOMContentLoadedEventHandler, domContentLoaded)
  VELORIN_SCRIPTED_EVENT(FrameNavigationStarting, ICoreWebView2NavigationStartingEventHandler, frameNavigationStarting)
  VELORIN_SCRIPTED_EVENT(LaunchingExternalUriScheme, ICoreWebView2LaunchingExternalUriSchemeEventHandler,
                         launchingExternalUriScheme)
  VELORIN_SCRIPTED_EVENT(DownloadStarting, ICoreWebView2DownloadStartingEventHandler, downloadStarting)
  VELORIN_SCRIPTED_EVENT(WebResourceResponseReceived, ICoreWebView2WebResourceResponseReceivedEventHandler,
                         webResourceResponseReceived)
#undef VELORIN_SCRIPTED_EVENT

  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* value) override {
    if (!value) return E_POINTER;
    *value = comString(state().source);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    state().record("Navigate " + utf8(uri));
    return uri && *uri ? S_OK : E_INVALIDARG;
  }
  HRESULT STDMETHODCALLTYPE Reload() override {
    state().record("Reload");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GoBack() override {
    state().record("GoBack");
    return S_OK;
  }
  // ---- The keyboard's browser keys.
  HRESULT STDMETHODCALLTYPE GoForward() override {
    state().record("GoForward");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ShowPrintUI(COREWEBVIEW2_PRINT_DIALOG_KIND kind) override {
    state().record(kind == COREWEBVIEW2_PRINT_DIALOG_KIND_SYSTEM ? "ShowPrintUI system" : "ShowPrintUI browser");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(
      LPCWSTR method, LPCWSTR parameters, ICoreWebView2CallDevToolsProtocolMethodCompletedHandler* handler) override {
    state().record("DevTools " + utf8(method) + " " + utf8(parameters));
    if (!handler) return E_POINTER;
    state().waiting.push_back([handler = retained(handler)] { handler->Invoke(S_OK, L"{}"); });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* value) override {
    if (!value) return E_POINTER;
    *value = state().canGoBack;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* value) override {
    if (!value) return E_POINTER;
    *value = state().canGoForward;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                   EventRegistrationToken* token) override {
    return state().navigationStarting.add(handler, token, state().nextToken);
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) override {
    return state().navigationStarting.remove(token, state().badRemovals, state().deliverAfterRemoval);
  }
  HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* handler,
                                                    EventRegistrationToken* token) override {
    return state().navigationCompleted.add(handler, token, state().nextToken);
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken token) override {
    return state().navigationCompleted.remove(token, state().badRemovals, state().deliverAfterRemoval);
  }
  HRESULT STDMETHODCALLTYPE add_HistoryChanged(ICoreWebView2HistoryChangedEventHandler* handler,
                                               EventRegistrationToken* token) override {
    return state().historyChanged.add(handler, token, state().nextToken);
  }
  HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken token) override {
    return state().historyChanged.remove(token, state().badRemovals, state().deliverAfterRemoval);
  }
  HRESULT STDMETHODCALLTYPE add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler* handler,
                                                    EventRegistrationToken* token) override {
    return state().permissionRequested.add(handler, token, state().nextToken);
  }
  HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken token) override {
    return state().permissionRequested.remove(token, state().badRemovals, state().deliverAfterRemoval);
  }
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                              EventRegistrationToken* token) override {
    return state().processFailed.add(handler, token, state().nextToken);
  }
  HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) override {
    return state().processFailed.remove(token, state().badRemovals, state().deliverAfterRemoval);
  }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                   EventRegistrationToken* token) override {
    return state().newWindowRequested.add(handler, token, state().nextToken);
  }
  HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) override {
    return state().newWindowRequested.remove(token, state().badRemovals, state().deliverAfterRemoval);
  }

 private:
  ComPtr<Settings> settings_;
  ComPtr<Profile> profile_;
  ComPtr<Find> find_;
};

class Controller final : public Fake<StubICoreWebView2Controller3> {
 public:
  Controller()
      : Fake({&IID_ICoreWebView2Controller, &IID_ICoreWebView2Controller2, &IID_ICoreWebView2Controller3}),
        webView_(com::adopt<WebView>(new WebView())),
        page_(createPage(state().parentWindow)) {}
  ~Controller() override {
    if (page_) DestroyWindow(page_);
  }

  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** webView) override {
    if (!webView) return E_POINTER;
    if (HRESULT failed = state().failure(ScriptedEngine::Step::webView); FAILED(failed)) {
      *webView = nullptr;
      return failed;
    }
    handOut(webView_, webView);
    return *webView ? S_OK : E_UNEXPECTED;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    char line[96];
    std::snprintf(line, sizeof line, "Bounds %ld %ld %ld %ld", bounds.left, bounds.top, bounds.right, bounds.bottom);
    state().record(line);
    if (page_) {
      MoveWindow(page_, bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top, TRUE);
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    state().record(visible ? "Visible 1" : "Visible 0");
    if (page_) ShowWindow(page_, visible ? SW_SHOWNA : SW_HIDE);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR color) override {
    char line[32];
    std::snprintf(line, sizeof line, "Background %02X%02X%02X%02X", color.A, color.R, color.G, color.B);
    state().record(line);
    // The runtime's own rule: opaque or fully transparent only.
    return color.A == 0 || color.A == 255 ? S_OK : E_INVALIDARG;
  }
  HRESULT STDMETHODCALLTYPE put_ShouldDetectMonitorScaleChanges(BOOL detect) override {
    state().record(detect ? "DetectScaleChanges 1" : "DetectScaleChanges 0");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_RasterizationScale(double scale) override {
    char line[32];
    std::snprintf(line, sizeof line, "Scale %.2f", scale);
    state().record(line);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
    state().record("ParentMoved");
    return S_OK;
  }
  // ---- The keyboard.
  HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler* handler,
                                                      EventRegistrationToken* token) override {
    return state().acceleratorKeyPressed.add(handler, token, state().nextToken);
  }
  HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken token) override {
    return state().acceleratorKeyPressed.remove(token, state().badRemovals, state().deliverAfterRemoval);
  }
  HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(ICoreWebView2MoveFocusRequestedEventHandler* handler,
                                                   EventRegistrationToken* token) override {
    return state().moveFocusRequested.add(handler, token, state().nextToken);
  }
  HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken token) override {
    return state().moveFocusRequested.remove(token, state().badRemovals, state().deliverAfterRemoval);
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override {
    state().record(reason == COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT       ? "MoveFocus next"
                   : reason == COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS ? "MoveFocus previous"
                                                                       : "MoveFocus programmatic");
    // The engine's window takes the keyboard, as the runtime's does.
    if (page_) SetFocus(page_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* factor) override {
    if (!factor) return E_POINTER;
    *factor = state().zoomFactor;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double factor) override {
    char line[32];
    std::snprintf(line, sizeof line, "Zoom %.2f", factor);
    state().record(line);
    state().zoomFactor = factor;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    state().record("Close");
    // The runtime's controller lets go of its web view when closed.
    webView_.Reset();
    if (page_) DestroyWindow(page_);
    page_ = nullptr;
    return S_OK;
  }

 private:
  ComPtr<WebView> webView_;
  HWND page_ = nullptr;
};

class Environment final : public Fake<StubICoreWebView2Environment15> {
 public:
  Environment()
      : Fake({&IID_ICoreWebView2Environment, &IID_ICoreWebView2Environment2, &IID_ICoreWebView2Environment3,
              &IID_ICoreWebView2Environment4, &IID_ICoreWebView2Environment5, &IID_ICoreWebView2Environment6,
              &IID_ICoreWebView2Environment7, &IID_ICoreWebView2Environment8, &IID_ICoreWebView2Environment9,
              &IID_ICoreWebView2Environment10, &IID_ICoreWebView2Environment11, &IID_ICoreWebView2Environment12,
              &IID_ICoreWebView2Environment13, &IID_ICoreWebView2Environment14, &IID_ICoreWebView2Environment15}) {}

  HRESULT STDMETHODCALLTYPE CreateFindOptions(ICoreWebView2FindOptions** options) override {
    if (!options) return E_POINTER;
    *options = new FindOptions();
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parentWindow, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    state().record("CreateController");
    if (!handler) return E_POINTER;
    if (HRESULT failed = state().failure(ScriptedEngine::Step::controllerCall); FAILED(failed)) return failed;
    state().parentWindow = parentWindow;
    // The environment stays alive while a controller is being made for it.
    state().waiting.push_back([handler = retained(handler), self = ComPtr<Environment>(this)] {
      const auto& s = state();
      if (s.fails(ScriptedEngine::Step::controllerResult)) {
        handler->Invoke(s.failure(ScriptedEngine::Step::controllerResult), nullptr);
        return;
      }
      auto controller = com::adopt<Controller>(new Controller());
      handler->Invoke(S_OK, controller.Get());
    });
    return S_OK;
  }
};

class NavigationStartingArgs final : public Fake<StubICoreWebView2NavigationStartingEventArgs> {
 public:
  NavigationStartingArgs(std::wstring uri, BOOL userInitiated, UINT64 id, BOOL redirected)
      : Fake({&IID_ICoreWebView2NavigationStartingEventArgs}),
        uri_(std::move(uri)),
        user_(userInitiated),
        id_(id),
        redirected_(redirected) {}
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) override {
    if (!value) return E_POINTER;
    *value = redirected_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    if (!uri) return E_POINTER;
    *uri = comString(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    if (!value) return E_POINTER;
    *value = user_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    if (!id) return E_POINTER;
    *id = id_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    cancel_ = cancel;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override {
    if (!cancel) return E_POINTER;
    *cancel = cancel_;
    return S_OK;
  }
  bool cancelled() const { return cancel_ != FALSE; }

 private:
  std::wstring uri_;
  BOOL user_;
  UINT64 id_;
  BOOL redirected_;
  BOOL cancel_ = FALSE;
};

class NavigationCompletedArgs final : public Fake<StubICoreWebView2NavigationCompletedEventArgs2> {
 public:
  NavigationCompletedArgs(UINT64 id, BOOL success, COREWEBVIEW2_WEB_ERROR_STATUS status, int http)
      : Fake({&IID_ICoreWebView2NavigationCompletedEventArgs, &IID_ICoreWebView2NavigationCompletedEventArgs2}),
        id_(id),
        success_(success),
        status_(status),
        http_(http) {}
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* value) override {
    if (!value) return E_POINTER;
    *value = success_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* value) override {
    if (!value) return E_POINTER;
    *value = status_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    if (!id) return E_POINTER;
    *id = id_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_HttpStatusCode(int* code) override {
    if (!code) return E_POINTER;
    *code = http_;
    return S_OK;
  }

 private:
  UINT64 id_;
  BOOL success_;
  COREWEBVIEW2_WEB_ERROR_STATUS status_;
  int http_;
};

class ProcessFailedArgs final : public Fake<StubICoreWebView2ProcessFailedEventArgs> {
 public:
  explicit ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind)
      : Fake({&IID_ICoreWebView2ProcessFailedEventArgs}), kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* value) override {
    if (!value) return E_POINTER;
    *value = kind_;
    return S_OK;
  }

 private:
  COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

class Deferral final : public Fake<StubICoreWebView2Deferral> {
 public:
  explicit Deferral(std::shared_ptr<ScriptedEngine::PermissionOutcome> outcome)
      : Fake({&IID_ICoreWebView2Deferral}), outcome_(std::move(outcome)) {}
  HRESULT STDMETHODCALLTYPE Complete() override {
    ++outcome_->deferralsCompleted;
    if (driver().on) {
      const auto answer = outcome_->state;
      state().record(std::string("PermissionAnswered ") +
                     (answer == COREWEBVIEW2_PERMISSION_STATE_ALLOW  ? "allow"
                      : answer == COREWEBVIEW2_PERMISSION_STATE_DENY ? "deny"
                                                                      : "default"));
    }
    return S_OK;
  }

 private:
  std::shared_ptr<ScriptedEngine::PermissionOutcome> outcome_;
};

class PermissionArgs final : public Fake<StubICoreWebView2PermissionRequestedEventArgs3> {
 public:
  PermissionArgs(const wchar_t* uri, COREWEBVIEW2_PERMISSION_KIND kind, BOOL user,
                 std::shared_ptr<ScriptedEngine::PermissionOutcome> outcome)
      : Fake({&IID_ICoreWebView2PermissionRequestedEventArgs, &IID_ICoreWebView2PermissionRequestedEventArgs2,
              &IID_ICoreWebView2PermissionRequestedEventArgs3}),
        uri_(uri ? uri : L""),
        hasUri_(uri != nullptr),
        kind_(kind),
        user_(user),
        outcome_(std::move(outcome)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    if (!uri) return E_POINTER;
    if (!hasUri_) {
      *uri = nullptr;
      return E_FAIL;
    }
    *uri = comString(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_SavesInProfile(BOOL* value) override {
    if (!value) return E_POINTER;
    *value = outcome_->savesInProfile;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_SavesInProfile(BOOL value) override {
    outcome_->savesInProfile = value;
    if (driver().on) state().record(value ? "SavesInProfile 1" : "SavesInProfile 0");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* kind) override {
    if (!kind) return E_POINTER;
    *kind = kind_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    if (!value) return E_POINTER;
    *value = user_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* value) override {
    if (!value) return E_POINTER;
    *value = outcome_->state;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE value) override {
    outcome_->state = value;
    if (driver().on) {
      state().record(std::string("PermissionState ") + (value == COREWEBVIEW2_PERMISSION_STATE_ALLOW  ? "allow"
                                                          : value == COREWEBVIEW2_PERMISSION_STATE_DENY ? "deny"
                                                                                                        : "default"));
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
    if (!deferral) return E_POINTER;
    ++outcome_->deferralsTaken;
    *deferral = new Deferral(outcome_);
    return S_OK;
  }

 private:
  std::wstring uri_;
  bool hasUri_;
  COREWEBVIEW2_PERMISSION_KIND kind_;
  BOOL user_;
  std::shared_ptr<ScriptedEngine::PermissionOutcome> outcome_;
};

class CertificateErrorArgs final : public Fake<StubICoreWebView2ServerCertificateErrorDetectedEventArgs> {
 public:
  CertificateErrorArgs(std::wstring uri, COREWEBVIEW2_WEB_ERROR_STATUS status)
      : Fake({&IID_ICoreWebView2ServerCertificateErrorDetectedEventArgs}), uri_(std::move(uri)), status_(status) {}
  HRESULT STDMETHODCALLTYPE get_ErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* value) override {
    if (!value) return E_POINTER;
    *value = status_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_RequestUri(LPWSTR* value) override {
    if (!value) return E_POINTER;
    *value = comString(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Action(COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION* value) override {
    if (!value) return E_POINTER;
    *value = action_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Action(COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION value) override {
    action_ = value;
    return S_OK;
  }
  COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION action() const { return action_; }

 private:
  std::wstring uri_;
  COREWEBVIEW2_WEB_ERROR_STATUS status_;
  COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION action_ = COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION_DEFAULT;
};

class NewWindowArgs final : public HandledArgs<StubICoreWebView2NewWindowRequestedEventArgs> {
 public:
  NewWindowArgs(std::wstring uri, BOOL user)
      : HandledArgs({&IID_ICoreWebView2NewWindowRequestedEventArgs}), uri_(std::move(uri)), user_(user) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    if (!uri) return E_POINTER;
    *uri = comString(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    if (!value) return E_POINTER;
    *value = user_;
    return S_OK;
  }

 private:
  std::wstring uri_;
  BOOL user_;
};

// ---- The keyboard.

class KeyArgs final : public HandledArgs<StubICoreWebView2AcceleratorKeyPressedEventArgs> {
 public:
  explicit KeyArgs(const ScriptedEngine::Key& key)
      : HandledArgs({&IID_ICoreWebView2AcceleratorKeyPressedEventArgs}), key_(key) {}
  HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* kind) override {
    if (!kind) return E_POINTER;
    *kind = key_.kind;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* key) override {
    if (!key) return E_POINTER;
    *key = key_.virtualKey;
    return S_OK;
  }
  // As WM_KEYDOWN's lParam: repeat count, scan code, extended key, context
  // code (Alt), previous key state, transition state.
  HRESULT STDMETHODCALLTYPE get_KeyEventLParam(INT* lParam) override {
    if (!lParam) return E_POINTER;
    const UINT scan = MapVirtualKeyW(key_.virtualKey, MAPVK_VK_TO_VSC);
    const bool up = released();
    const UINT value = 1u | ((scan & 0xFFu) << 16) | (key_.extended ? 1u << 24 : 0u) | (key_.alt ? 1u << 29 : 0u) |
                       (key_.repeat || up ? 1u << 30 : 0u) | (up ? 1u << 31 : 0u);
    *lParam = static_cast<INT>(value);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_PhysicalKeyStatus(COREWEBVIEW2_PHYSICAL_KEY_STATUS* status) override {
    if (!status) return E_POINTER;
    const bool up = released();
    *status = COREWEBVIEW2_PHYSICAL_KEY_STATUS{1, MapVirtualKeyW(key_.virtualKey, MAPVK_VK_TO_VSC),
                                               key_.extended ? TRUE : FALSE, key_.alt ? TRUE : FALSE,
                                               key_.repeat || up ? TRUE : FALSE, up ? TRUE : FALSE};
    return S_OK;
  }

 private:
  bool released() const {
    return key_.kind == COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP || key_.kind == COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP;
  }
  ScriptedEngine::Key key_;
};

class MoveFocusArgs final : public HandledArgs<StubICoreWebView2MoveFocusRequestedEventArgs> {
 public:
  explicit MoveFocusArgs(COREWEBVIEW2_MOVE_FOCUS_REASON reason)
      : HandledArgs({&IID_ICoreWebView2MoveFocusRequestedEventArgs}), reason_(reason) {}
  HRESULT STDMETHODCALLTYPE get_Reason(COREWEBVIEW2_MOVE_FOCUS_REASON* reason) override {
    if (!reason) return E_POINTER;
    *reason = reason_;
    return S_OK;
  }

 private:
  COREWEBVIEW2_MOVE_FOCUS_REASON reason_;
};

// The modifiers of a key, in the thread's keyboard state while it is raised.
class HeldModifiers {
 public:
  explicit HeldModifiers(const ScriptedEngine::Key& key) {
    GetKeyboardState(saved_);
    BYTE now[256];
    std::memcpy(now, saved_, sizeof now);
    auto set = [&](std::initializer_list<int> keys, bool down) {
      for (int k : keys) now[k] = down ? 0x80 : 0;
    };
    set({VK_CONTROL, VK_LCONTROL}, key.ctrl);
    set({VK_SHIFT, VK_LSHIFT}, key.shift);
    set({VK_MENU, VK_LMENU}, key.alt);
    set({VK_LWIN}, key.win);
    SetKeyboardState(now);
  }
  ~HeldModifiers() { SetKeyboardState(saved_); }
  HeldModifiers(const HeldModifiers&) = delete;
  HeldModifiers& operator=(const HeldModifiers&) = delete;

 private:
  BYTE saved_[256] = {};
};

class ContentLoadingArgs final : public Fake<StubICoreWebView2ContentLoadingEventArgs> {
 public:
  explicit ContentLoadingArgs(UINT64 id) : Fake({&IID_ICoreWebView2ContentLoadingEventArgs}), id_(id) {}
  HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* value) override {
    if (!value) return E_POINTER;
    *value = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    if (!id) return E_POINTER;
    *id = id_;
    return S_OK;
  }

 private:
  UINT64 id_;
};

class DomContentLoadedArgs final : public Fake<StubICoreWebView2DOMContentLoadedEventArgs> {
 public:
  explicit DomContentLoadedArgs(UINT64 id) : Fake({&IID_ICoreWebView2DOMContentLoadedEventArgs}), id_(id) {}
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    if (!id) return E_POINTER;
    *id = id_;
    return S_OK;
  }

 private:
  UINT64 id_;
};

class LaunchingSchemeArgs final : public Fake<StubICoreWebView2LaunchingExternalUriSchemeEventArgs> {
 public:
  LaunchingSchemeArgs(std::wstring uri, BOOL user)
      : Fake({&IID_ICoreWebView2LaunchingExternalUriSchemeEventArgs}), uri_(std::move(uri)), user_(user) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* value) override {
    if (!value) return E_POINTER;
    *value = comString(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_InitiatingOrigin(LPWSTR* value) override {
    if (!value) return E_POINTER;
    *value = comString(L"https://svc.test");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    if (!value) return E_POINTER;
    *value = user_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
    cancel_ = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* value) override {
    if (!value) return E_POINTER;
    *value = cancel_;
    return S_OK;
  }
  bool cancelled() const { return cancel_ != FALSE; }

 private:
  std::wstring uri_;
  BOOL user_;
  BOOL cancel_ = FALSE;
};

class DownloadOperation final : public Fake<StubICoreWebView2DownloadOperation> {
 public:
  DownloadOperation(std::wstring uri, INT64 total, std::shared_ptr<ScriptedEngine::DownloadOutcome> outcome)
      : Fake({&IID_ICoreWebView2DownloadOperation}), uri_(std::move(uri)), total_(total), outcome_(std::move(outcome)) {}
  HRESULT STDMETHODCALLTYPE add_BytesReceivedChanged(ICoreWebView2BytesReceivedChangedEventHandler* handler,
                                                     EventRegistrationToken* token) override {
    return counted(bytes_.add(handler, token, state().nextToken));
  }
  HRESULT STDMETHODCALLTYPE remove_BytesReceivedChanged(EventRegistrationToken token) override {
    return counted(bytes_.remove(token, state().badRemovals, false));
  }
  HRESULT STDMETHODCALLTYPE add_StateChanged(ICoreWebView2StateChangedEventHandler* handler,
                                             EventRegistrationToken* token) override {
    return counted(states_.add(handler, token, state().nextToken));
  }
  HRESULT STDMETHODCALLTYPE remove_StateChanged(EventRegistrationToken token) override {
    return counted(states_.remove(token, state().badRemovals, false));
  }
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* value) override {
    if (!value) return E_POINTER;
    *value = comString(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_TotalBytesToReceive(INT64* value) override {
    if (!value) return E_POINTER;
    *value = total_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BytesReceived(INT64* value) override {
    if (!value) return E_POINTER;
    *value = received_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_DOWNLOAD_STATE* value) override {
    if (!value) return E_POINTER;
    *value = state_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_InterruptReason(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON* value) override {
    if (!value) return E_POINTER;
    *value = reason_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Cancel() override {
    ++outcome_->operationCancels;
    state_ = COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED;
    reason_ = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_CANCELED;
    return S_OK;
  }

  void progress(INT64 received) {
    received_ = received;
    bytes_.raise(false, [&](auto* handler) { handler->Invoke(this, nullptr); });
  }
  void end(COREWEBVIEW2_DOWNLOAD_STATE value, COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason, INT64 received) {
    received_ = received;
    state_ = value;
    reason_ = reason;
    // What the runtime leaves at the result path: the whole file, or its part.
    if (!outcome_->cancelled && !outcome_->resultFilePath.empty()) {
      std::ofstream file(std::filesystem::path(outcome_->resultFilePath), std::ios::binary | std::ios::trunc);
      file << std::string(static_cast<std::size_t>(received > 0 ? received : 0), 'x');
    }
    states_.raise(false, [&](auto* handler) { handler->Invoke(this, nullptr); });
  }
  void clear() {
    bytes_.clear();
    states_.clear();
    outcome_->handlers = 0;
  }

 private:
  HRESULT counted(HRESULT result) {
    outcome_->handlers = bytes_.count() + states_.count();
    return result;
  }

  std::wstring uri_;
  INT64 total_;
  INT64 received_ = 0;
  COREWEBVIEW2_DOWNLOAD_STATE state_ = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
  COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason_ = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE;
  std::shared_ptr<ScriptedEngine::DownloadOutcome> outcome_;
  Registry<ICoreWebView2BytesReceivedChangedEventHandler> bytes_;
  Registry<ICoreWebView2StateChangedEventHandler> states_;
};

class DownloadDeferral final : public Fake<StubICoreWebView2Deferral> {
 public:
  explicit DownloadDeferral(std::shared_ptr<ScriptedEngine::DownloadOutcome> outcome)
      : Fake({&IID_ICoreWebView2Deferral}), outcome_(std::move(outcome)) {}
  HRESULT STDMETHODCALLTYPE Complete() override {
    ++outcome_->deferralsCompleted;
    return S_OK;
  }

 private:
  std::shared_ptr<ScriptedEngine::DownloadOutcome> outcome_;
};

class DownloadStartingArgs final : public Fake<StubICoreWebView2DownloadStartingEventArgs> {
 public:
  DownloadStartingArgs(ComPtr<DownloadOperation> operation, std::shared_ptr<ScriptedEngine::DownloadOutcome> outcome)
      : Fake({&IID_ICoreWebView2DownloadStartingEventArgs}),
        operation_(std::move(operation)),
        outcome_(std::move(outcome)) {}
  HRESULT STDMETHODCALLTYPE get_DownloadOperation(ICoreWebView2DownloadOperation** value) override {
    if (!value) return E_POINTER;
    return handOut(operation_, value);
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* value) override {
    if (!value) return E_POINTER;
    *value = outcome_->cancelled;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
    outcome_->cancelled = value;
    if (value) state().record("DownloadCancelled");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* value) override {
    if (!value) return E_POINTER;
    *value = comString(outcome_->resultFilePath);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR value) override {
    if (!value) return E_POINTER;
    outcome_->resultFilePath = value;
    state().record("DownloadSaveAs " + utf8(value));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override {
    if (!value) return E_POINTER;
    *value = outcome_->handled;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    outcome_->handled = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** value) override {
    if (!value) return E_POINTER;
    ++outcome_->deferralsTaken;
    *value = new DownloadDeferral(outcome_);
    return S_OK;
  }

 private:
  ComPtr<DownloadOperation> operation_;
  std::shared_ptr<ScriptedEngine::DownloadOutcome> outcome_;
};

class ResourceRequest final : public Fake<StubICoreWebView2WebResourceRequest> {
 public:
  explicit ResourceRequest(std::wstring uri) : Fake({&IID_ICoreWebView2WebResourceRequest}), uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* value) override {
    if (!value) return E_POINTER;
    *value = comString(uri_);
    return S_OK;
  }

 private:
  std::wstring uri_;
};

class ResponseHeaders final : public Fake<StubICoreWebView2HttpResponseHeaders> {
 public:
  explicit ResponseHeaders(std::map<std::wstring, std::wstring> headers)
      : Fake({&IID_ICoreWebView2HttpResponseHeaders}), headers_(std::move(headers)) {}
  HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* value) override {
    if (!name || !value) return E_POINTER;
    *value = headers_.count(name) ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override {
    if (!name || !value) return E_POINTER;
    auto it = headers_.find(name);
    if (it == headers_.end()) return E_INVALIDARG;
    *value = comString(it->second);
    return S_OK;
  }

 private:
  std::map<std::wstring, std::wstring> headers_;
};

class ResponseView final : public Fake<StubICoreWebView2WebResourceResponseView> {
 public:
  ResponseView(std::map<std::wstring, std::wstring> headers, INT64 bodyBytes)
      : Fake({&IID_ICoreWebView2WebResourceResponseView}), headers_(std::move(headers)), body_(bodyBytes) {}
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders** value) override {
    if (!value) return E_POINTER;
    *value = new ResponseHeaders(headers_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_StatusCode(int* value) override {
    if (!value) return E_POINTER;
    *value = 200;
    return S_OK;
  }
  // On a later turn, as the runtime answers: the body as it arrived.
  HRESULT STDMETHODCALLTYPE GetContent(ICoreWebView2WebResourceResponseViewGetContentCompletedHandler* handler) override {
    if (!handler) return E_POINTER;
    state().record("GetContent");
    state().waiting.push_back([handler = retained(handler), bytes = body_] {
      ComPtr<IStream> stream;
      if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, stream.GetAddressOf())) || !stream) {
        handler->Invoke(E_FAIL, nullptr);
        return;
      }
      const std::string body(static_cast<std::size_t>(bytes > 0 ? bytes : 0), 'x');
      ULONG written = 0;
      stream->Write(body.data(), static_cast<ULONG>(body.size()), &written);
      handler->Invoke(S_OK, stream.Get());
    });
    return S_OK;
  }

 private:
  std::map<std::wstring, std::wstring> headers_;
  INT64 body_;
};

class ResponseReceivedArgs final : public Fake<StubICoreWebView2WebResourceResponseReceivedEventArgs> {
 public:
  ResponseReceivedArgs(ComPtr<ResourceRequest> request, ComPtr<ResponseView> response)
      : Fake({&IID_ICoreWebView2WebResourceResponseReceivedEventArgs}),
        request_(std::move(request)),
        response_(std::move(response)) {}
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** value) override {
    if (!value) return E_POINTER;
    return handOut(request_, value);
  }
  HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponseView** value) override {
    if (!value) return E_POINTER;
    return handOut(response_, value);
  }

 private:
  ComPtr<ResourceRequest> request_;
  ComPtr<ResponseView> response_;
};

struct State::Download {
  std::shared_ptr<ScriptedEngine::DownloadOutcome> outcome;
  ComPtr<DownloadOperation> operation;
};

#pragma GCC diagnostic pop

class Script;
Script& script();

class Script final : public ScriptedEngine {
 public:
  void reset() override {
    auto& s = state();
    // Handlers and waiting calls go first: they may hold engine objects.
    s.waiting.clear();
    s.navigationStarting.clear();
    s.navigationCompleted.clear();
    s.historyChanged.clear();
    s.permissionRequested.clear();
    s.newWindowRequested.clear();
    s.serverCertificateErrorDetected.clear();
    s.findMatchCountChanged.clear();
    s.findActiveMatchIndexChanged.clear();
    s.findActive = -1;
    s.findCount = 0;
    s.processFailed.clear();
    s.acceleratorKeyPressed.clear();
    s.moveFocusRequested.clear();
    s.zoomFactor = 1.0;
    s.contentLoading.clear();
    s.domContentLoaded.clear();
    s.frameNavigationStarting.clear();
    s.launchingExternalUriScheme.clear();
    s.downloadStarting.clear();
    s.webResourceResponseReceived.clear();
    for (auto& each : s.downloads) each->operation->clear();
    s.downloads.clear();
    s.lastNavigation = 0;
    s.navigationAddresses.clear();
    s.source.clear();
    s.permissions.clear();
    s.savedPermissions.clear();
    s.failures.clear();
    s.versionResult = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    s.hasVersion = false;
    s.userDataFolder.clear();
    s.parentWindow = nullptr;
    s.badRemovals = 0;
    s.deliverAfterRemoval = false;
    s.startedNavigations.clear();
    s.canGoBack = FALSE;
    s.canGoForward = FALSE;
    s.calls.clear();
  }
  void setVersion(HRESULT result, const wchar_t* version) override {
    state().versionResult = result;
    state().hasVersion = version != nullptr;
    state().version = version ? version : L"";
  }
  void failAt(Step step, HRESULT result) override { state().failures[step] = result; }
  bool completeNext() override {
    auto& waiting = state().waiting;
    if (waiting.empty()) return false;
    auto call = std::move(waiting.front());
    waiting.pop_front();
    call();
    return true;
  }
  bool dropNext() override {
    auto& waiting = state().waiting;
    if (waiting.empty()) return false;
    waiting.pop_front();
    return true;
  }
  const wchar_t* userDataFolder() const override { return state().userDataFolder.c_str(); }
  HWND parentWindow() const override { return state().parentWindow; }

  bool navigationStarting(UINT64 id, const wchar_t* uri, BOOL userInitiated) override {
    const BOOL redirected = state().startedNavigations.insert(id).second ? FALSE : TRUE;
    state().lastNavigation = id;
    state().navigationAddresses[id] = uri ? uri : L"";
    auto args = com::adopt<NavigationStartingArgs>(new NavigationStartingArgs(uri, userInitiated, id, redirected));
    state().navigationStarting.raise(state().deliverAfterRemoval,
                                     [&](auto* handler) { handler->Invoke(sender(), args.Get()); });
    return args->cancelled();
  }
  void navigationCompleted(UINT64 id, BOOL success, COREWEBVIEW2_WEB_ERROR_STATUS status, int http) override {
    state().startedNavigations.erase(id);
    if (success) state().source = state().navigationAddresses[id];
    state().navigationAddresses.erase(id);
    auto args = com::adopt<NavigationCompletedArgs>(new NavigationCompletedArgs(id, success, status, http));
    state().navigationCompleted.raise(state().deliverAfterRemoval,
                                      [&](auto* handler) { handler->Invoke(sender(), args.Get()); });
  }
  void historyChanged(BOOL canGoBack, BOOL canGoForward) override {
    state().canGoBack = canGoBack;
    state().canGoForward = canGoForward;
    state().historyChanged.raise(state().deliverAfterRemoval,
                                 [&](auto* handler) { handler->Invoke(sender(), nullptr); });
  }
  int permissionRequested(const wchar_t* uri, COREWEBVIEW2_PERMISSION_KIND kind, BOOL userInitiated) override {
    auto outcome = std::make_shared<PermissionOutcome>();
    state().permissions.push_back(outcome);
    auto args = com::adopt<PermissionArgs>(new PermissionArgs(uri, kind, userInitiated, outcome));
    state().permissionRequested.raise(state().deliverAfterRemoval,
                                      [&](auto* handler) { handler->Invoke(sender(), args.Get()); });
    return static_cast<int>(state().permissions.size()) - 1;
  }
  PermissionOutcome permission(int ticket) const override {
    const auto& all = state().permissions;
    if (ticket < 0 || static_cast<std::size_t>(ticket) >= all.size()) return {};
    return *all[static_cast<std::size_t>(ticket)];
  }
  bool newWindowRequested(const wchar_t* uri, BOOL userInitiated) override {
    auto args = com::adopt<NewWindowArgs>(new NewWindowArgs(uri, userInitiated));
    state().newWindowRequested.raise(state().deliverAfterRemoval,
                                     [&](auto* handler) { handler->Invoke(sender(), args.Get()); });
    return args->handled();
  }
  COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION serverCertificateErrorDetected(
      const wchar_t* uri, COREWEBVIEW2_WEB_ERROR_STATUS status) override {
    auto args = com::adopt<CertificateErrorArgs>(new CertificateErrorArgs(uri, status));
    state().serverCertificateErrorDetected.raise(state().deliverAfterRemoval,
                                                 [&](auto* handler) { handler->Invoke(sender(), args.Get()); });
    return args->action();
  }
  void processFailed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) override {
    auto args = com::adopt<ProcessFailedArgs>(new ProcessFailedArgs(kind));
    state().processFailed.raise(state().deliverAfterRemoval,
                                [&](auto* handler) { handler->Invoke(sender(), args.Get()); });
  }
  bool acceleratorKeyPressed(const Key& key) override {
    const HeldModifiers held(key);
    auto args = com::adopt<KeyArgs>(new KeyArgs(key));
    state().acceleratorKeyPressed.raise(state().deliverAfterRemoval,
                                        [&](auto* handler) { handler->Invoke(controllerSender(), args.Get()); });
    return args->handled();
  }
  bool moveFocusRequested(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override {
    auto args = com::adopt<MoveFocusArgs>(new MoveFocusArgs(reason));
    state().moveFocusRequested.raise(state().deliverAfterRemoval,
                                     [&](auto* handler) { handler->Invoke(controllerSender(), args.Get()); });
    return args->handled();
  }
  void savePermission(COREWEBVIEW2_PERMISSION_KIND kind, const wchar_t* origin,
                      COREWEBVIEW2_PERMISSION_STATE value) override {
    state().savedPermissions.push_back({kind, origin, value});
  }
  int savedPermissions() const override { return static_cast<int>(state().savedPermissions.size()); }
  void findResult(int activeMatchIndex, int matchCount) override {
    state().findActive = activeMatchIndex;
    state().findCount = matchCount;
    ICoreWebView2Find* find = nullptr;
    if (!state().webView || FAILED(state().webView->get_Find(&find)) || !find) return;
    const auto sender = com::adopt<ICoreWebView2Find>(find);
    state().findMatchCountChanged.raise(state().deliverAfterRemoval,
                                        [&](auto* handler) { handler->Invoke(sender.Get(), nullptr); });
    state().findActiveMatchIndexChanged.raise(state().deliverAfterRemoval,
                                              [&](auto* handler) { handler->Invoke(sender.Get(), nullptr); });
  }
  void deliverAfterRemoval(bool on) override { state().deliverAfterRemoval = on; }

  void contentLoading(UINT64 id) override {
    auto args = com::adopt<ContentLoadingArgs>(new ContentLoadingArgs(id));
    state().contentLoading.raise(state().deliverAfterRemoval,
                                 [&](auto* handler) { handler->Invoke(sender(), args.Get()); });
  }
  void domContentLoaded(UINT64 id) override {
    auto args = com::adopt<DomContentLoadedArgs>(new DomContentLoadedArgs(id));
    state().domContentLoaded.raise(state().deliverAfterRemoval,
                                   [&](auto* handler) { handler->Invoke(sender(), args.Get()); });
  }
  bool frameNavigationStarting(const wchar_t* uri, BOOL userInitiated, BOOL redirected) override {
    // Frames have navigation ids of their own; none of them is the main frame's.
    auto args = com::adopt<NavigationStartingArgs>(new NavigationStartingArgs(uri, userInitiated, 0, redirected));
    state().frameNavigationStarting.raise(state().deliverAfterRemoval,
                                          [&](auto* handler) { handler->Invoke(sender(), args.Get()); });
    return args->cancelled();
  }
  bool launchingExternalUriScheme(const wchar_t* uri, BOOL userInitiated) override {
    auto args = com::adopt<LaunchingSchemeArgs>(new LaunchingSchemeArgs(uri, userInitiated));
    state().launchingExternalUriScheme.raise(state().deliverAfterRemoval,
                                             [&](auto* handler) { handler->Invoke(sender(), args.Get()); });
    return args->cancelled();
  }
  int downloadStarting(const wchar_t* uri, const wchar_t* suggestedPath, INT64 total) override {
    auto download = std::make_shared<State::Download>();
    download->outcome = std::make_shared<DownloadOutcome>();
    download->outcome->resultFilePath = suggestedPath ? suggestedPath : L"";
    download->operation = com::adopt<DownloadOperation>(new DownloadOperation(uri ? uri : L"", total, download->outcome));
    state().downloads.push_back(download);
    auto args = com::adopt<DownloadStartingArgs>(new DownloadStartingArgs(download->operation, download->outcome));
    state().downloadStarting.raise(state().deliverAfterRemoval,
                                   [&](auto* handler) { handler->Invoke(sender(), args.Get()); });
    return static_cast<int>(state().downloads.size()) - 1;
  }
  void webResourceResponseReceived(const wchar_t* uri, INT64 contentLength, const wchar_t* coding,
                                   INT64 bodyBytes) override {
    std::map<std::wstring, std::wstring> headers = {{L"Content-Type", L"text/html"}};
    if (contentLength >= 0) headers[L"Content-Length"] = std::to_wstring(contentLength);
    if (coding) headers[L"Content-Encoding"] = coding;
    auto args = com::adopt<ResponseReceivedArgs>(
        new ResponseReceivedArgs(com::adopt<ResourceRequest>(new ResourceRequest(uri ? uri : L"")),
                                 com::adopt<ResponseView>(new ResponseView(std::move(headers), bodyBytes))));
    state().webResourceResponseReceived.raise(state().deliverAfterRemoval,
                                              [&](auto* handler) { handler->Invoke(sender(), args.Get()); });
  }
  DownloadOutcome download(int ticket) const override {
    const auto& all = state().downloads;
    if (ticket < 0 || static_cast<std::size_t>(ticket) >= all.size()) return {};
    return *all[static_cast<std::size_t>(ticket)]->outcome;
  }
  void downloadProgress(int ticket, INT64 received) override {
    const auto& all = state().downloads;
    if (ticket < 0 || static_cast<std::size_t>(ticket) >= all.size()) return;
    all[static_cast<std::size_t>(ticket)]->operation->progress(received);
  }
  void downloadEnded(int ticket, COREWEBVIEW2_DOWNLOAD_STATE value, COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason,
                     INT64 received) override {
    const auto& all = state().downloads;
    if (ticket < 0 || static_cast<std::size_t>(ticket) >= all.size()) return;
    // Held through the event: the backend lets go of its own reference there.
    const auto download = all[static_cast<std::size_t>(ticket)];
    download->operation->end(value, reason, received);
  }

  int handlers(Event event) const override {
    const auto& s = state();
    switch (event) {
      case Event::navigationStarting:
        return s.navigationStarting.count();
      case Event::navigationCompleted:
        return s.navigationCompleted.count();
      case Event::historyChanged:
        return s.historyChanged.count();
      case Event::permissionRequested:
        return s.permissionRequested.count();
      case Event::newWindowRequested:
        return s.newWindowRequested.count();
      case Event::serverCertificateErrorDetected:
        return s.serverCertificateErrorDetected.count();
      case Event::findMatchCountChanged:
        return s.findMatchCountChanged.count();
      case Event::findActiveMatchIndexChanged:
        return s.findActiveMatchIndexChanged.count();
      case Event::processFailed:
        return s.processFailed.count();
      case Event::acceleratorKeyPressed:
        return s.acceleratorKeyPressed.count();
      case Event::moveFocusRequested:
        return s.moveFocusRequested.count();
      case Event::contentLoading:
        return s.contentLoading.count();
      case Event::domContentLoaded:
        return s.domContentLoaded.count();
      case Event::frameNavigationStarting:
        return s.frameNavigationStarting.count();
      case Event::launchingExternalUriScheme:
        return s.launchingExternalUriScheme.count();
      case Event::downloadStarting:
        return s.downloadStarting.count();
      case Event::webResourceResponseReceived:
        return s.webResourceResponseReceived.count();
    }
    return -1;
  }
  int badRemovals() const override { return state().badRemovals; }
  int liveObjects() const override { return gLiveObjects.load(); }
  const char* calls() const override { return state().calls.c_str(); }
  void clearCalls() override { state().calls.clear(); }

 private:
  static ICoreWebView2* sender() { return state().webView; }
  // The backend never reads the sender of the controller's events.
  static ICoreWebView2Controller* controllerSender() { return nullptr; }
};

Script& script() {
  static Script instance;
  return instance;
}

void completeStopped(UINT64 id) {
  script().navigationCompleted(id, FALSE, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, 0);
}

COREWEBVIEW2_PERMISSION_KIND permissionKind(const std::string& name) {
  static const std::map<std::string, COREWEBVIEW2_PERMISSION_KIND> kinds = {
      {"microphone", COREWEBVIEW2_PERMISSION_KIND_MICROPHONE},
      {"camera", COREWEBVIEW2_PERMISSION_KIND_CAMERA},
      {"geolocation", COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION},
      {"notifications", COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS},
      {"clipboard", COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ}};
  auto it = kinds.find(name);
  return it == kinds.end() ? COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION : it->second;
}

std::wstring wide(const std::string& text) {
  std::wstring out;
  for (char c : text) out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
  return out;
}

// One command:
//   start ID URL [user|script]      NavigationStarting
//   complete ID ok                  NavigationCompleted, success
//   complete ID fail STATUS         NavigationCompleted, failed with the web error status number
//   history BACK FORWARD            HistoryChanged (0 or 1 each)
//   permission KIND URL user|script PermissionRequested (microphone, camera, ...)
//   found ACTIVE COUNT              find's ActiveMatchIndex and MatchCount changed (0-based index)
//   crash KIND                      ProcessFailed with that COREWEBVIEW2_PROCESS_FAILED_KIND number
//   content ID, domready ID         ContentLoading, DOMContentLoaded of navigation ID
//   frame URL user|script           FrameNavigationStarting
//   scheme URL user|script          LaunchingExternalUriScheme
//   download URL NAME TOTAL         DownloadStarting (TOTAL -1: no size given); the
//                                   downloads are numbered from 0 in this order
//   downloaded N BYTES              download N received BYTES and completed
//   interrupted N BYTES             download N received BYTES and failed
//   response URL LENGTH BODY        WebResourceResponseReceived with Content-Length
//                                   LENGTH (-1: none) and BODY bytes of content
//   colour RRGGBB                   the page's colour from now on
//   create                          creation goes ahead (see Driver::hold)
//   key NAME [ctrl] [shift] [alt]   a key pressed and released in the page
//                                   (AcceleratorKeyPressed): NAME is LEFT, F5,
//                                   TAB, a letter or digit, or a hex code 0x..
//   movefocus next|previous         Tab or Shift+Tab past the page's ends
//   deactivate, activate            another window of the process takes the
//                                   foreground, and then the host's again
//   compose PATH                    the host's window as Windows would show it,
//                                   with its child windows (the page and what
//                                   floats over it), written to PATH as a PPM
void runCommand(const std::string& line) {
  std::istringstream in(line);
  std::string verb;
  in >> verb;
  if (verb.empty()) return;
  state().record("Command " + line);
  auto& engine = script();
  if (verb == "start") {
    UINT64 id = 0;
    std::string url, who = "user";
    in >> id >> url >> who;
    engine.navigationStarting(id, wide(url).c_str(), who == "user");
  } else if (verb == "complete") {
    UINT64 id = 0;
    std::string how;
    int status = 0;
    in >> id >> how >> status;
    engine.navigationCompleted(id, how == "ok", static_cast<COREWEBVIEW2_WEB_ERROR_STATUS>(how == "ok" ? 0 : status),
                               how == "ok" ? 200 : 0);
  } else if (verb == "history") {
    int back = 0, forward = 0;
    in >> back >> forward;
    engine.historyChanged(back != 0, forward != 0);
  } else if (verb == "permission") {
    std::string kind, url, who;
    in >> kind >> url >> who;
    engine.permissionRequested(wide(url).c_str(), permissionKind(kind), who == "user");
  } else if (verb == "found") {
    int active = 0, count = 0;
    in >> active >> count;
    engine.findResult(active, count);
  } else if (verb == "content" || verb == "domready") {
    UINT64 id = 0;
    in >> id;
    if (verb == "content") {
      engine.contentLoading(id);
    } else {
      engine.domContentLoaded(id);
    }
  } else if (verb == "frame" || verb == "scheme") {
    std::string url, who = "user";
    in >> url >> who;
    if (verb == "frame") {
      engine.frameNavigationStarting(wide(url).c_str(), who == "user", FALSE);
    } else {
      engine.launchingExternalUriScheme(wide(url).c_str(), who == "user");
    }
  } else if (verb == "download") {
    // The runtime suggests the file's name in the user's Downloads folder.
    std::string url, name;
    long long total = -1;
    in >> url >> name >> total;
    engine.downloadStarting(wide(url).c_str(), (L"C:\\users\\Public\\Downloads\\" + wide(name)).c_str(), total);
  } else if (verb == "response") {
    std::string url;
    long long length = -1, body = 0;
    in >> url >> length >> body;
    engine.webResourceResponseReceived(wide(url).c_str(), length, nullptr, body);
  } else if (verb == "downloaded" || verb == "interrupted") {
    int ticket = 0;
    long long received = 0;
    in >> ticket >> received;
    engine.downloadProgress(ticket, received);
    engine.downloadEnded(ticket,
                         verb == "downloaded" ? COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED
                                              : COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED,
                         verb == "downloaded" ? COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE
                                              : COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_FAILED,
                         received);
  } else if (verb == "crash") {
    int kind = 0;
    in >> kind;
    engine.processFailed(static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(kind));
  } else if (verb == "key") {
    std::string name, modifier;
    in >> name;
    ScriptedEngine::Key key;
    static const std::map<std::string, UINT> named = {{"LEFT", VK_LEFT}, {"RIGHT", VK_RIGHT}, {"F5", VK_F5},
                                                      {"TAB", VK_TAB}, {"ESCAPE", VK_ESCAPE}};
    if (auto it = named.find(name); it != named.end()) {
      key.virtualKey = it->second;
    } else if (name.size() == 1) {
      key.virtualKey = static_cast<UINT>(static_cast<unsigned char>(name[0]));
    } else {
      key.virtualKey = static_cast<UINT>(std::stoul(name, nullptr, 16));
    }
    key.extended = key.virtualKey == VK_LEFT || key.virtualKey == VK_RIGHT;
    while (in >> modifier) {
      key.ctrl = key.ctrl || modifier == "ctrl";
      key.shift = key.shift || modifier == "shift";
      key.alt = key.alt || modifier == "alt";
    }
    key.kind = key.alt ? COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN : COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN;
    const bool handled = engine.acceleratorKeyPressed(key);
    state().record(std::string("KeyHandled ") + (handled ? "1" : "0"));
    key.kind = key.alt ? COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP : COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP;
    engine.acceleratorKeyPressed(key);
  } else if (verb == "movefocus") {
    std::string where;
    in >> where;
    engine.moveFocusRequested(where == "previous" ? COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS
                                                  : COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT);
  } else if (verb == "deactivate" || verb == "activate") {
    // Alt+Tab to another window and back, without a window manager.
    static HWND other = nullptr;
    HWND host = state().parentWindow ? GetAncestor(state().parentWindow, GA_ROOT) : nullptr;
    if (verb == "deactivate") {
      if (!other) {
        other = CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, 8, 8, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
      }
      SetForegroundWindow(other);
      SetActiveWindow(other);
    } else if (host) {
      SetForegroundWindow(host);
      SetActiveWindow(host);
      if (other) DestroyWindow(std::exchange(other, nullptr));
    }
    state().record(std::string("Active ") + (GetActiveWindow() == host ? "host" : "other"));
  } else if (verb == "create") {
    driver().hold = false;
  } else if (verb == "compose") {
    std::string path;
    in >> path;
    // Written aside and renamed: the test reads only a whole picture.
    const std::wstring target = wide(path), part = target + L".part";
    if (IsWindow(state().parentWindow) && ::vd::testing::writePpm(::vd::testing::compose(state().parentWindow), part)) {
      MoveFileExW(part.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING);
    }
  } else if (verb == "colour") {
    unsigned value = 0;
    in >> std::hex >> value;
    driver().pageColour = RGB((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND top, LPARAM) -> BOOL {
          EnumChildWindows(
              top,
              [](HWND child, LPARAM) -> BOOL {
                wchar_t name[64] = {};
                GetClassNameW(child, name, 64);
                if (std::wstring(name) == kPageClass) InvalidateRect(child, nullptr, TRUE);
                return TRUE;
              },
              0);
          return TRUE;
        },
        0);
  } else {
    state().record("UnknownCommand " + verb);
  }
}

// Each tick answers the creation calls that wait, then runs the command
// files in name order, each once.
void CALLBACK driverTick(HWND, UINT, UINT_PTR, DWORD) {
  while (!driver().hold && script().completeNext()) {
  }
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((driver().folder + L"\\cmd-*.txt").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  std::vector<std::wstring> names;
  do {
    names.emplace_back(found.cFileName);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  std::sort(names.begin(), names.end());
  for (const auto& name : names) {
    const std::wstring path = driver().folder + L"\\" + name;
    std::vector<std::string> lines;
    {
      std::ifstream file(std::filesystem::path(path), std::ios::binary);
      for (std::string line; std::getline(file, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
      }
    }
    DeleteFileW(path.c_str());
    for (const auto& line : lines) runCommand(line);
  }
}

void startDriver() {
  auto& d = driver();
  if (!d.on || d.started) return;
  d.started = true;
  state().versionResult = S_OK;
  state().hasVersion = true;
  state().version = L"131.0.2903.70";
  SetTimer(nullptr, 0, 50, &driverTick);
}

}  // namespace
}  // namespace vd::webview::webview2::testing

using vd::ComPtr;
using vd::webview::webview2::testing::Environment;
using vd::webview::webview2::testing::retained;
using vd::webview::webview2::testing::ScriptedEngine;
using vd::webview::webview2::testing::state;

// The loader's two entry points, with the SDK's declarations.
namespace vd::webview::webview2::testing {
namespace {

// What the real loader reads at this call: the variables that change the
// browser it starts, and the options object's values.
void recordWhatTheLoaderReads(ICoreWebView2EnvironmentOptions* options) {
  std::string variables;
  for (const wchar_t* name :
       {L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"WEBVIEW2_USER_DATA_FOLDER",
        L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", L"WEBVIEW2_PIPE_FOR_SCRIPT_DEBUGGER",
        L"WEBVIEW2_WAIT_FOR_SCRIPT_DEBUGGER", L"WEBVIEW2_CHANNEL_SEARCH_KIND", L"WEBVIEW2_RELEASE_CHANNELS"}) {
    if (GetEnvironmentVariableW(name, nullptr, 0) > 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND) {
      variables += " " + utf8(name);
    }
  }
  state().record("EngineVariables" + (variables.empty() ? std::string(" none") : variables));
  if (!options) {
    state().record("Options none");
    return;
  }
  auto text = [&](const char* name, HRESULT (STDMETHODCALLTYPE ICoreWebView2EnvironmentOptions::*get)(LPWSTR*)) {
    LPWSTR value = nullptr;
    const HRESULT result = (options->*get)(&value);
    state().record(std::string("Option ") + name + " " + (SUCCEEDED(result) ? utf8(value) : "failed"));
    CoTaskMemFree(value);
  };
  text("AdditionalBrowserArguments", &ICoreWebView2EnvironmentOptions::get_AdditionalBrowserArguments);
  text("Language", &ICoreWebView2EnvironmentOptions::get_Language);
  text("TargetCompatibleBrowserVersion", &ICoreWebView2EnvironmentOptions::get_TargetCompatibleBrowserVersion);
  BOOL sso = TRUE;
  const HRESULT read = options->get_AllowSingleSignOnUsingOSPrimaryAccount(&sso);
  state().record(std::string("Option AllowSingleSignOnUsingOSPrimaryAccount ") +
                 (FAILED(read) ? "failed" : sso ? "1" : "0"));
}

}  // namespace
}  // namespace vd::webview::webview2::testing

extern "C" HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR /*browserExecutableFolder*/, PCWSTR userDataFolder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  state().record("CreateEnvironment");
  vd::webview::webview2::testing::recordWhatTheLoaderReads(options);
  vd::webview::webview2::testing::startDriver();
  if (!handler) return E_POINTER;
  if (HRESULT failed = state().failure(ScriptedEngine::Step::environmentCall); FAILED(failed)) return failed;
  state().userDataFolder = userDataFolder ? userDataFolder : L"";
  state().waiting.push_back([handler = retained(handler)] {
    const auto& s = state();
    if (s.fails(ScriptedEngine::Step::environmentResult)) {
      handler->Invoke(s.failure(ScriptedEngine::Step::environmentResult), nullptr);
      return;
    }
    auto environment = vd::com::adopt<Environment>(new Environment());
    handler->Invoke(S_OK, environment.Get());
  });
  return S_OK;
}

extern "C" HRESULT STDAPICALLTYPE GetAvailableCoreWebView2BrowserVersionString(PCWSTR /*browserExecutableFolder*/,
                                                                               LPWSTR* versionInfo) {
  if (!versionInfo) return E_POINTER;
  vd::webview::webview2::testing::startDriver();
  if (vd::webview::webview2::testing::driver().on) state().record("VersionQuery");
  *versionInfo = state().hasVersion ? vd::webview::webview2::testing::comString(state().version) : nullptr;
  return state().versionResult;
}

extern "C" ScriptedEngine* velorin_scripted_engine() { return &vd::webview::webview2::testing::script(); }
