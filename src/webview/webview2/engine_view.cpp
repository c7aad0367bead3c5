#include "webview/webview2/engine_view.h"

#include <cstdio>
#include <exception>
#include <utility>
#include <vector>

#include "async/completer.h"
#include "async/platform_error.h"
#include "async/run_loop.h"
#include "webview/folder_check.h"
#include "webview/link_policy.h"
#include "webview/webview2/com_handler.h"
#include "webview/webview2/com_string.h"
#include "webview/webview2/environment_options.h"
#include "webview/webview2/loader_library.h"
#include "webview/webview2/webview2_engine.h"

namespace vd::webview::webview2 {

namespace {

std::string hex(HRESULT result) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(result));
  return text;
}

// No decision still gets an answer: the engine's own default for a request
// left at COREWEBVIEW2_PERMISSION_STATE_DEFAULT is its own prompt, unbranded
// and without the rule that only the user's own action may ask. Requests the
// contract turns away (a kind outside its table, a value the engine did not
// give, no handler yet) are refused, as WebKit refuses an unanswered one.
void setPermissionState(ICoreWebView2PermissionRequestedEventArgs* args, PermissionDecision decision) {
  args->put_State(decision == PermissionDecision::allow ? COREWEBVIEW2_PERMISSION_STATE_ALLOW
                                                        : COREWEBVIEW2_PERMISSION_STATE_DENY);
}

// What the card shows when the view cannot start. The runtime may also go
// between the version query and the start (an uninstall, a failed update):
// the loader then gives the same answer as to the query, and the user needs
// the same advice.
async::PlatformError startError(const char* code, const char* what, HRESULT result) {
  if (result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) {
    return async::PlatformError("RuntimeMissing", std::string(kWebView2MissingMessage));
  }
  return async::PlatformError(code, std::string(what) + " (error " + hex(result) + ").");
}

// A completer that an engine callback fills in: the waiting coroutine
// resumes on the next turn of the run loop, never inside the engine's call.
// Dropped unfilled, as when the engine releases a handler it never called,
// the wait ends in an "Abandoned" error, also on a later turn.
//
// With no run loop the window has closed and the client is on its way out:
// an answer that comes now (the view was still starting) resumes nothing,
// neither at once, inside the engine's call and among objects already torn
// down, nor later. The wait is kept, unfinished, until the process ends.
template <typename T>
class PostedCompleter {
 public:
  explicit PostedCompleter(async::Completer<T> completer)
      : completer_(std::make_shared<async::Completer<T>>(std::move(completer))) {}
  PostedCompleter(PostedCompleter&&) noexcept = default;
  PostedCompleter& operator=(PostedCompleter&&) noexcept = default;
  ~PostedCompleter() {
    if (!completer_ || !completer_->pending()) return;
    // The posted work owns the last reference; dropping it there abandons.
    if (auto* loop = async::currentRunLoopIfAny()) {
      loop->post([held = completer_] { (void)held; });
    } else {
      keepUnfinished();
    }
  }

  // The value goes with the call when no loop is left.
  void complete(T value) {
    if (!completer_ || !completer_->pending()) return;
    auto* loop = async::currentRunLoopIfAny();
    if (!loop) return keepUnfinished();
    loop->post([held = std::exchange(completer_, {}), value]() mutable { held->complete(value); });
  }
  void fail(async::PlatformError error) {
    if (!completer_ || !completer_->pending()) return;
    auto* loop = async::currentRunLoopIfAny();
    if (!loop) return keepUnfinished();
    loop->post([held = std::exchange(completer_, {}), error] { held->fail(std::make_exception_ptr(error)); });
  }

 private:
  void keepUnfinished() {
    static auto* const unfinished = new std::vector<std::shared_ptr<async::Completer<T>>>();
    unfinished->push_back(std::exchange(completer_, {}));
  }

  std::shared_ptr<async::Completer<T>> completer_;
};

// CreateCoreWebView2EnvironmentWithOptions starts the browser process, or
// finds the one already running for this user data folder, and answers
// through its completed handler later, on this thread's message loop. The
// options are the client's own (environment_options.h); the loader reads
// them during the call.
async::Task<ComPtr<ICoreWebView2Environment>> createEnvironment(const EngineSetup& setup) {
  auto [future, completer] = async::makeCompleter<ComPtr<ICoreWebView2Environment>>();
  auto handler =
      makeHandler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                  IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
          [pending = PostedCompleter(std::move(completer))](HRESULT result,
                                                            ICoreWebView2Environment* environment) mutable {
            if (FAILED(result) || !environment) {
              pending.fail(startError("EnvironmentFailed", "Microsoft Edge WebView2 could not start",
                                      FAILED(result) ? result : E_POINTER));
            } else {
              pending.complete(ComPtr<ICoreWebView2Environment>(environment));
            }
            return S_OK;
          });
  const auto options = makeEnvironmentOptions();
  const HRESULT started =
      setup.createEnvironment(nullptr, setup.userDataFolder.c_str(), options.Get(), handler.Get());
  handler.Reset();
  if (FAILED(started)) throw startError("EnvironmentFailed", "Microsoft Edge WebView2 could not start", started);
  co_return co_await future;
}

// ICoreWebView2Environment::CreateCoreWebView2Controller makes the view as a
// child of the host's window, and answers through its completed handler.
async::Task<ComPtr<ICoreWebView2Controller>> createController(const ComPtr<ICoreWebView2Environment>& environment,
                                                           HWND parent) {
  auto [future, completer] = async::makeCompleter<ComPtr<ICoreWebView2Controller>>();
  auto handler =
      makeHandler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                  IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
          [pending = PostedCompleter(std::move(completer))](HRESULT result,
                                                            ICoreWebView2Controller* controller) mutable {
            if (FAILED(result) || !controller) {
              pending.fail(startError("ControllerFailed", "Microsoft Edge WebView2 could not create the view",
                                      FAILED(result) ? result : E_POINTER));
            } else {
              pending.complete(ComPtr<ICoreWebView2Controller>(controller));
            }
            return S_OK;
          });
  const HRESULT started = environment->CreateCoreWebView2Controller(parent, handler.Get());
  handler.Reset();
  if (FAILED(started)) {
    throw startError("ControllerFailed", "Microsoft Edge WebView2 could not create the view", started);
  }
  co_return co_await future;
}

// ICoreWebView2::get_Settings, set once before the first navigation. Off:
// DevTools (F12, Ctrl+Shift+I/J/C and "Inspect" in the context menu),
// objects of the host's that a page script could call, and messages between
// the page and the host: the page gets nothing of the client's. On, said
// so that no default can change it: the status bubble, which shows the
// address of the link under the pointer at the bottom corner. The rest
// (context menu with its spelling suggestions, script dialogs, zoom,
// printing, the browser's other keys) stays as the engine has it.
HRESULT applySettings(ICoreWebView2* webView) {
  ComPtr<ICoreWebView2Settings> settings;
  if (HRESULT got = webView->get_Settings(settings.GetAddressOf()); FAILED(got) || !settings) {
    return FAILED(got) ? got : E_POINTER;
  }
  for (HRESULT result : {settings->put_AreDevToolsEnabled(FALSE), settings->put_AreHostObjectsAllowed(FALSE),
                         settings->put_IsWebMessageEnabled(FALSE), settings->put_IsStatusBarEnabled(TRUE)}) {
    if (FAILED(result)) return result;
  }
  return S_OK;
}

struct SavedPermission {
  COREWEBVIEW2_PERMISSION_KIND kind;
  std::wstring origin;
};

async::PlatformError viewError(HRESULT result) {
  return startError("ControllerFailed", "Microsoft Edge WebView2 could not create the view", result);
}

// ICoreWebView2Profile4::GetNonDefaultPermissionSettings: every permission
// state the profile keeps for an origin, read inside the handler, where the
// collection is valid.
async::Task<std::vector<SavedPermission>> savedPermissions(const ComPtr<ICoreWebView2Profile4>& profile) {
  auto [future, completer] = async::makeCompleter<std::vector<SavedPermission>>();
  auto handler = makeHandler<ICoreWebView2GetNonDefaultPermissionSettingsCompletedHandler,
                             IID_ICoreWebView2GetNonDefaultPermissionSettingsCompletedHandler>(
      [pending = PostedCompleter(std::move(completer))](
          HRESULT result, ICoreWebView2PermissionSettingCollectionView* collection) mutable {
        UINT32 count = 0;
        if (FAILED(result) || !collection || FAILED(result = collection->get_Count(&count))) {
          pending.fail(viewError(FAILED(result) ? result : E_POINTER));
          return S_OK;
        }
        std::vector<SavedPermission> saved;
        for (UINT32 i = 0; i < count; ++i) {
          ComPtr<ICoreWebView2PermissionSetting> setting;
          SavedPermission each{};
          std::optional<std::wstring> origin;
          if (SUCCEEDED(collection->GetValueAtIndex(i, setting.GetAddressOf())) && setting &&
              SUCCEEDED(setting->get_PermissionKind(&each.kind)) &&
              (origin = readString(setting.Get(), &ICoreWebView2PermissionSetting::get_PermissionOrigin))) {
            each.origin = std::move(*origin);
            saved.push_back(std::move(each));
          } else {
            pending.fail(viewError(E_UNEXPECTED));
            return S_OK;
          }
        }
        pending.complete(std::move(saved));
        return S_OK;
      });
  const HRESULT started = profile->GetNonDefaultPermissionSettings(handler.Get());
  handler.Reset();
  if (FAILED(started)) throw viewError(started);
  co_return co_await future;
}

// ICoreWebView2Profile4::SetPermissionState with
// COREWEBVIEW2_PERMISSION_STATE_DEFAULT: the origin's next request for the
// kind raises PermissionRequested again.
async::Task<void> forget(const ComPtr<ICoreWebView2Profile4>& profile, const SavedPermission& saved) {
  auto [future, completer] = async::makeCompleter<bool>();
  auto handler = makeHandler<ICoreWebView2SetPermissionStateCompletedHandler,
                             IID_ICoreWebView2SetPermissionStateCompletedHandler>(
      [pending = PostedCompleter(std::move(completer))](HRESULT result) mutable {
        if (FAILED(result)) {
          pending.fail(viewError(result));
        } else {
          pending.complete(true);
        }
        return S_OK;
      });
  const HRESULT started = profile->SetPermissionState(saved.kind, saved.origin.c_str(),
                                                      COREWEBVIEW2_PERMISSION_STATE_DEFAULT, handler.Get());
  handler.Reset();
  if (FAILED(started)) throw viewError(started);
  co_await future;
}

// A profile may hold permission states that outlived their request: saved
// by an older build that let the engine keep them, or by another program
// on the same folder. The engine grants a saved "Allow" by itself, without
// raising PermissionRequested, so every one is forgotten before the first
// page can ask. A runtime without these interfaces is older than the
// loader lets start (see environment_options.cpp).
async::Task<void> forgetSavedPermissions(ComPtr<ICoreWebView2> webView) {
  ComPtr<ICoreWebView2Profile> profile;
  auto webView13 = com::query<ICoreWebView2_13>(webView, IID_ICoreWebView2_13);
  if (!webView13) throw viewError(E_NOINTERFACE);
  if (HRESULT got = webView13->get_Profile(profile.GetAddressOf()); FAILED(got) || !profile) {
    throw viewError(FAILED(got) ? got : E_POINTER);
  }
  auto profile4 = com::query<ICoreWebView2Profile4>(profile, IID_ICoreWebView2Profile4);
  if (!profile4) throw viewError(E_NOINTERFACE);
  auto saved = co_await savedPermissions(profile4);
  for (const auto& each : saved) co_await forget(profile4, each);
}

}  // namespace

async::Task<std::unique_ptr<EngineView>> EngineView::create(EngineSetup setup, WebView2Engine& engine,
                                                            Placement placement) {
  if (!setup.createEnvironment) {
    throw async::PlatformError("LoaderMissing", std::string(kLoaderMissingMessage));
  }
  if (!setup.parentWindow) {
    throw async::PlatformError("NoWindow", "The web view has no window to be shown in.");
  }
  // The profile holds the engine's cache as well. Read-only or full, the
  // engine fails with a bare code: the user is told what to do instead.
  if (auto problem = checkFolders({toUtf8(setup.userDataFolder)})) {
    throw async::PlatformError("FolderUnavailable", std::move(*problem));
  }
  auto environment = co_await createEnvironment(setup);
  auto controller = co_await createController(environment, setup.parentWindow);
  // ICoreWebView2Controller::get_CoreWebView2: the web view that the
  // controller hosts, for navigation and events.
  ComPtr<ICoreWebView2> webView;
  const HRESULT got = controller->get_CoreWebView2(webView.GetAddressOf());
  if (FAILED(got) || !webView) {
    controller->Close();
    throw startError("ControllerFailed", "Microsoft Edge WebView2 could not create the view",
                     FAILED(got) ? got : E_POINTER);
  }
  if (const HRESULT set = applySettings(webView.Get()); FAILED(set)) {
    controller->Close();
    throw viewError(set);
  }
  std::unique_ptr<EngineView> view(
      new EngineView(std::move(setup), engine, std::move(environment), std::move(controller), webView));
  HRESULT subscribed = view->subscribe();
  if (SUCCEEDED(subscribed)) subscribed = view->subscribeKeyboard();
  if (FAILED(subscribed)) {
    view->close();
    throw viewError(subscribed);
  }
  std::exception_ptr failure;
  try {
    co_await forgetSavedPermissions(webView);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    view->close();
    std::rethrow_exception(failure);
  }
  view->place(placement);
  co_return view;
}

EngineView::EngineView(EngineSetup setup, WebView2Engine& engine, ComPtr<ICoreWebView2Environment> environment,
                       ComPtr<ICoreWebView2Controller> controller, ComPtr<ICoreWebView2> webView)
    : setup_(std::move(setup)),
      engine_(engine),
      environment_(std::move(environment)),
      controller_(std::move(controller)),
      webView_(std::move(webView)) {
  link_->view = this;
}

EngineView::~EngineView() { close(); }

HRESULT EngineView::subscribe() {
  // close() takes every handler off again.
  const auto link = link_;

  auto starting = makeHandler<ICoreWebView2NavigationStartingEventHandler,
                              IID_ICoreWebView2NavigationStartingEventHandler>(
      [link](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
        if (link->view && args) link->view->onNavigationStarting(args);
        return S_OK;
      });
  if (HRESULT r = subscribeTo(webView_, &ICoreWebView2::add_NavigationStarting, &ICoreWebView2::remove_NavigationStarting,
                              starting, tokens_);
      FAILED(r)) {
    return r;
  }

  auto completed = makeHandler<ICoreWebView2NavigationCompletedEventHandler,
                               IID_ICoreWebView2NavigationCompletedEventHandler>(
      [link](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
        if (link->view && args) link->view->onNavigationCompleted(args);
        return S_OK;
      });
  if (HRESULT r = subscribeTo(webView_, &ICoreWebView2::add_NavigationCompleted, &ICoreWebView2::remove_NavigationCompleted,
                              completed, tokens_);
      FAILED(r)) {
    return r;
  }

  auto history = makeHandler<ICoreWebView2HistoryChangedEventHandler, IID_ICoreWebView2HistoryChangedEventHandler>(
      [link](ICoreWebView2*, IUnknown*) {
        if (link->view) link->view->onHistoryChanged();
        return S_OK;
      });
  if (HRESULT r = subscribeTo(webView_, &ICoreWebView2::add_HistoryChanged, &ICoreWebView2::remove_HistoryChanged,
                              history, tokens_);
      FAILED(r)) {
    return r;
  }

  auto permission = makeHandler<ICoreWebView2PermissionRequestedEventHandler,
                                IID_ICoreWebView2PermissionRequestedEventHandler>(
      [link](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
        if (link->view && args) link->view->onPermissionRequested(args);
        return S_OK;
      });
  if (HRESULT r = subscribeTo(webView_, &ICoreWebView2::add_PermissionRequested, &ICoreWebView2::remove_PermissionRequested,
                              permission, tokens_);
      FAILED(r)) {
    return r;
  }

  auto newWindow = makeHandler<ICoreWebView2NewWindowRequestedEventHandler,
                               IID_ICoreWebView2NewWindowRequestedEventHandler>(
      [link](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
        if (link->view && args) link->view->onNewWindowRequested(args);
        return S_OK;
      });
  if (HRESULT r = subscribeTo(webView_, &ICoreWebView2::add_NewWindowRequested, &ICoreWebView2::remove_NewWindowRequested,
                              newWindow, tokens_);
      FAILED(r)) {
    return r;
  }

  // ICoreWebView2::add_ProcessFailed: without it a dead renderer leaves the
  // engine's own error page, and a dead browser process a view that never
  // paints or answers again.
  auto failed = makeHandler<ICoreWebView2ProcessFailedEventHandler, IID_ICoreWebView2ProcessFailedEventHandler>(
      [link](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
        if (link->view && args) link->view->onProcessFailed(args);
        return S_OK;
      });
  if (HRESULT r = subscribeTo(webView_, &ICoreWebView2::add_ProcessFailed, &ICoreWebView2::remove_ProcessFailed,
                              failed, tokens_);
      FAILED(r)) {
    return r;
  }

  // ICoreWebView2_14::add_ServerCertificateErrorDetected: answered with
  // COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION_CANCEL, the load fails with
  // its certificate status and the card shows it. The default would be the
  // engine's own warning page, which may offer to go on to the site. The
  // answer needs nothing of the view, so it holds even after close().
  if (HRESULT r = subscribePageEvents(); FAILED(r)) return r;

  auto certificate = makeHandler<ICoreWebView2ServerCertificateErrorDetectedEventHandler,
                                 IID_ICoreWebView2ServerCertificateErrorDetectedEventHandler>(
      [](ICoreWebView2*, ICoreWebView2ServerCertificateErrorDetectedEventArgs* args) {
        if (args) args->put_Action(COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION_CANCEL);
        return S_OK;
      });
  return subscribeTo(com::query<ICoreWebView2_14>(webView_, IID_ICoreWebView2_14),
                     &ICoreWebView2_14::add_ServerCertificateErrorDetected,
                     &ICoreWebView2_14::remove_ServerCertificateErrorDetected, certificate, tokens_);
}

HRESULT EngineView::setBackgroundColor(std::uint32_t argb) {
  // ICoreWebView2Controller2::put_DefaultBackgroundColor: what the view
  // paints where no page content is, also before the first page. The
  // runtime takes only opaque or fully transparent colours, and refuses
  // others with E_INVALIDARG.
  auto controller2 = com::query<ICoreWebView2Controller2>(controller_, IID_ICoreWebView2Controller2);
  if (!controller2) return E_NOINTERFACE;
  const COREWEBVIEW2_COLOR color{static_cast<BYTE>(argb >> 24), static_cast<BYTE>(argb >> 16),
                                 static_cast<BYTE>(argb >> 8), static_cast<BYTE>(argb)};
  return controller2->put_DefaultBackgroundColor(color);
}

HRESULT EngineView::navigate(const std::wstring& address) {
  // ICoreWebView2::Navigate returns once the engine has taken the address
  // (E_INVALIDARG for one it cannot parse); the load itself is reported by
  // NavigationStarting and NavigationCompleted.
  return webView_->Navigate(address.c_str());
}

// ICoreWebView2::Reload and ICoreWebView2::GoBack start a navigation like
// any other, reported through NavigationStarting and NavigationCompleted.
HRESULT EngineView::reload() {
  // After a load that failed before it showed its page, "Try again" means
  // the address that load was asked for, never where a server sent it.
  if (const auto address = retry_.toLoad(); !address.empty()) return webView_->Navigate(toUtf16(address).c_str());
  return webView_->Reload();
}

HRESULT EngineView::goBack() { return webView_->GoBack(); }

HRESULT EngineView::stop() { return closed_ ? E_ABORT : webView_->Stop(); }

// ---- Find in page.

// ICoreWebView2_28::get_Find, subscribed to once: MatchCountChanged and
// ActiveMatchIndexChanged, both read together, since either may come first.
HRESULT EngineView::findInterface(ComPtr<ICoreWebView2Find>& find) {
  if (find_) {
    find = find_;
    return S_OK;
  }
  auto webView28 = com::query<ICoreWebView2_28>(webView_, IID_ICoreWebView2_28);
  if (!webView28) return E_NOINTERFACE;
  ComPtr<ICoreWebView2Find> got;
  if (HRESULT r = webView28->get_Find(got.GetAddressOf()); FAILED(r) || !got) return FAILED(r) ? r : E_POINTER;
  const auto link = link_;
  EventRegistrationToken token{};
  auto count = makeHandler<ICoreWebView2FindMatchCountChangedEventHandler,
                           IID_ICoreWebView2FindMatchCountChangedEventHandler>([link](ICoreWebView2Find*, IUnknown*) {
    if (link->view) link->view->onFindChanged();
    return S_OK;
  });
  if (HRESULT r = got->add_MatchCountChanged(count.Get(), &token); FAILED(r)) return r;
  tokens_.emplace_back([got, token] { got->remove_MatchCountChanged(token); });
  auto active = makeHandler<ICoreWebView2FindActiveMatchIndexChangedEventHandler,
                            IID_ICoreWebView2FindActiveMatchIndexChangedEventHandler>(
      [link](ICoreWebView2Find*, IUnknown*) {
        if (link->view) link->view->onFindChanged();
        return S_OK;
      });
  if (HRESULT r = got->add_ActiveMatchIndexChanged(active.Get(), &token); FAILED(r)) return r;
  tokens_.emplace_back([got, token] { got->remove_ActiveMatchIndexChanged(token); });
  find_ = got;
  find = std::move(got);
  return S_OK;
}

// ICoreWebView2Environment15::CreateFindOptions and ICoreWebView2Find::Start:
// a new search replaces the one before. SuppressDefaultFindDialog keeps the
// engine's own find bar hidden, so that the host's is the only one.
HRESULT EngineView::find(const std::wstring& text) {
  ComPtr<ICoreWebView2Find> find;
  if (HRESULT r = findInterface(find); FAILED(r)) return r;
  auto environment15 = com::query<ICoreWebView2Environment15>(environment_, IID_ICoreWebView2Environment15);
  if (!environment15) return E_NOINTERFACE;
  ComPtr<ICoreWebView2FindOptions> options;
  if (HRESULT r = environment15->CreateFindOptions(options.GetAddressOf()); FAILED(r) || !options) {
    return FAILED(r) ? r : E_POINTER;
  }
  for (HRESULT r : {options->put_FindTerm(text.c_str()), options->put_IsCaseSensitive(FALSE),
                    options->put_ShouldMatchWord(FALSE), options->put_ShouldHighlightAllMatches(TRUE),
                    options->put_SuppressDefaultFindDialog(TRUE)}) {
    if (FAILED(r)) return r;
  }
  const auto link = link_;
  auto started = makeHandler<ICoreWebView2FindStartCompletedHandler, IID_ICoreWebView2FindStartCompletedHandler>(
      [link](HRESULT) {
        if (link->view) link->view->onFindChanged();
        return S_OK;
      });
  return find->Start(options.Get(), started.Get());
}

HRESULT EngineView::findNext(bool forward) {
  if (!find_) return S_OK;
  return forward ? find_->FindNext() : find_->FindPrevious();
}

HRESULT EngineView::stopFinding() { return find_ ? find_->Stop() : S_OK; }

void EngineView::onFindChanged() {
  INT32 active = -1;
  INT32 count = 0;
  if (!find_ || FAILED(find_->get_ActiveMatchIndex(&active)) || FAILED(find_->get_MatchCount(&count))) return;
  // -1: the engine has no active match yet (or none at all).
  if (count < 0) return;
  if (auto sink = engine_.sink()) sink->findResult(FindResult{count == 0 || active < 1 ? 0 : active, count});
}

HRESULT EngineView::reloadAfterLoss() {
  if (closed_) return E_ABORT;
  if (!shown_.empty()) return webView_->Reload();
  // The engine's Reload with no page shown starts a renderer and loads
  // nothing: the window would stay blank for good.
  if (!mayLoadInView(retry_.asked())) return S_FALSE;
  return webView_->Navigate(toUtf16(retry_.asked()).c_str());
}

std::string EngineView::addressToRestore() const {
  if (!retry_.hasFailed() && !shown_.empty()) return shown_;
  return mayLoadInView(retry_.asked()) ? retry_.asked() : std::string();
}

void EngineView::place(const Placement& placement) {
  if (placement.bounds) setBounds(*placement.bounds);
  setVisible(placement.visible);
  if (placement.rasterizationScale) setRasterizationScale(*placement.rasterizationScale);
}

void EngineView::setBounds(RECT bounds) {
  // ICoreWebView2Controller::put_Bounds is relative to the parent window's
  // client area, in its physical pixels.
  if (!closed_) controller_->put_Bounds(bounds);
}

void EngineView::setVisible(bool visible) {
  // ICoreWebView2Controller::put_IsVisible: a hidden view also stops
  // painting and lowers its renderer's priority.
  if (!closed_) controller_->put_IsVisible(visible ? TRUE : FALSE);
}

void EngineView::setRasterizationScale(double scale) {
  if (closed_) return;
  // ICoreWebView2Controller3: with ShouldDetectMonitorScaleChanges off, the
  // scale is the host's alone, so the page and the client's own frame never
  // disagree about the monitor's DPI, even for a moment.
  if (auto controller3 = com::query<ICoreWebView2Controller3>(controller_, IID_ICoreWebView2Controller3)) {
    controller3->put_ShouldDetectMonitorScaleChanges(FALSE);
    controller3->put_RasterizationScale(scale);
  }
}

void EngineView::parentWindowMoved() {
  // ICoreWebView2Controller::NotifyParentWindowPositionChanged keeps the
  // engine's pop-ups (select lists, tooltips) next to the moved window.
  if (!closed_) controller_->NotifyParentWindowPositionChanged();
}

void EngineView::onNavigationStarting(ICoreWebView2NavigationStartingEventArgs* args) {
  const auto address = readString(args, &ICoreWebView2NavigationStartingEventArgs::get_Uri);
  BOOL gesture = FALSE;
  if (FAILED(args->get_IsUserInitiated(&gesture))) gesture = FALSE;
  UINT64 id = 0;
  const bool hasId = SUCCEEDED(args->get_NavigationId(&id));
  // The same rule as for links on every platform: only http(s) and the
  // engine's own schemes load in the view; a few desktop schemes leave for
  // their program after a click; the rest go nowhere. NavigationStarting
  // comes for links, redirects (same NavigationId) and script navigations.
  BOOL redirected = FALSE;
  if (FAILED(args->get_IsRedirected(&redirected))) redirected = FALSE;
  const std::string target = address ? toUtf8(*address) : std::string();
  const std::string page = toUtf8(readString(webView_.Get(), &ICoreWebView2::get_Source).value_or(L""));
  const auto route = address ? routeNavigation(NavigationRequest{target,
                                                                  redirected ? NavigationPath::redirect
                                                                             : NavigationPath::link,
                                                                  gesture != FALSE, page})
                             : LinkRoute::view;
  if (!redirected) noteGesture(gesture);
  if (route != LinkRoute::view) {
    // ICoreWebView2NavigationStartingEventArgs::put_Cancel: the page stays as
    // it was; the engine still raises NavigationCompleted for this id.
    args->put_Cancel(TRUE);
    if (hasId) {
      cancelledNavigations_.insert(id);
      if (redirected) refusedRedirects_.insert(id);
    }
    // The load it belongs to fails with it, as on every engine.
    if (redirected && hasId && currentNavigation_ == id) engine_.redirectRefused();
    if (route == LinkRoute::desktop) openOnDesktop(*address);
    return;
  }
  if (!redirected) retry_.asked(target);
  arriving_ = target;
  mainResponse_.Reset();
  if (hasId) currentNavigation_ = id;
  engine_.navigationStarted(target, redirected != FALSE);
}

void EngineView::onNavigationCompleted(ICoreWebView2NavigationCompletedEventArgs* args) {
  UINT64 id = 0;
  if (SUCCEEDED(args->get_NavigationId(&id))) {
    const bool cancelledByUs = cancelledNavigations_.erase(id) > 0;
    const bool refusedRedirect = refusedRedirects_.erase(id) > 0;
    // A navigation that a newer one replaced ends with OPERATION_CANCELED;
    // the user did not cancel anything, and the newer one reports for itself.
    if (currentNavigation_ && id != *currentNavigation_) return;
    if (refusedRedirect) {
      // The server sent the page the user asked for off to an address no
      // page may open: that page cannot be shown. The engine calls it a
      // cancellation (ours); the load tracker, told of the refusal, makes
      // it the refused redirect that every engine reports.
      retry_.failed();
      engine_.navigationEnded(static_cast<long long>(COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED));
      return;
    }
    if (cancelledByUs) {
      // A link that left for the desktop or went nowhere: the page stays.
      if (currentNavigation_) engine_.navigationEnded(std::nullopt);
      return;
    }
  }
  BOOL success = FALSE;
  if (FAILED(args->get_IsSuccess(&success))) success = FALSE;
  if (success) {
    retry_.shown();
    shown_ = retry_.asked();
    page_.committed(arriving_);
    engine_.navigationEnded(std::nullopt);
    return;
  }
  COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
  if (FAILED(args->get_WebErrorStatus(&status))) status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
  // IsSuccess is also FALSE for a page that the server sent with an HTTP
  // error code (a 404, a 500): that is a page to show, not a failed load.
  // ICoreWebView2NavigationCompletedEventArgs2::get_HttpStatusCode is 0
  // when no response came.
  if (status == COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN) {
    if (auto args2 = com::query<ICoreWebView2NavigationCompletedEventArgs2>(
            args, IID_ICoreWebView2NavigationCompletedEventArgs2)) {
      int httpStatus = 0;
      if (SUCCEEDED(args2->get_HttpStatusCode(&httpStatus)) && httpStatus != 0) {
        retry_.shown();
        shown_ = retry_.asked();
        page_.committed(arriving_);
        engine_.navigationEnded(std::nullopt);
        return;
      }
    }
  }
  retry_.failed();
  engine_.navigationEnded(static_cast<long long>(status));
}

void EngineView::onHistoryChanged() {
  // HistoryChanged carries no values; CanGoBack and CanGoForward are
  // already current when it is raised.
  BOOL back = FALSE;
  BOOL forward = FALSE;
  if (FAILED(webView_->get_CanGoBack(&back))) back = FALSE;
  if (FAILED(webView_->get_CanGoForward(&forward))) forward = FALSE;
  if (auto sink = engine_.sink()) sink->historyChanged(HistoryChanged{back != FALSE, forward != FALSE});
}

void EngineView::onPermissionRequested(ICoreWebView2PermissionRequestedEventArgs* args) {
  // ICoreWebView2PermissionRequestedEventArgs3::put_SavesInProfile: by
  // default the engine writes the answer into the profile and answers the
  // origin's later requests with it by itself, also after a restart. Every
  // decision here is for this one request. Where the engine cannot be told,
  // the request is refused without a prompt, since an "Allow" would be kept.
  auto args3 = com::query<ICoreWebView2PermissionRequestedEventArgs3>(args, IID_ICoreWebView2PermissionRequestedEventArgs3);
  if (!args3 || FAILED(args3->put_SavesInProfile(FALSE))) {
    setPermissionState(args, PermissionDecision::deny);
    return;
  }
  EnginePermissionRequest raw;
  // The engine names the frame that asks, which may be another site's frame
  // inside a page of the service, or the service's frame inside another
  // site's page: it is judged against the committed page, and the request
  // speaks for that page.
  if (auto address = readString(args, &ICoreWebView2PermissionRequestedEventArgs::get_Uri)) {
    const std::string frame = toUtf8(*address);
    if (frame.empty() || page_.refuses(frame, {})) {
      setPermissionState(args, PermissionDecision::deny);
      return;
    }
    raw.address = page_.address();
  }
  COREWEBVIEW2_PERMISSION_KIND kind{};
  if (SUCCEEDED(args->get_PermissionKind(&kind))) raw.kind = static_cast<long long>(kind);
  // The engine's own flag: TRUE when the request follows the user's
  // activation of the page (a click, a key).
  BOOL userInitiated = FALSE;
  if (SUCCEEDED(args->get_IsUserInitiated(&userInitiated))) raw.userInitiated = userInitiated != FALSE;
  auto request = permissionRequestFromEngine(std::move(raw));
  auto sink = engine_.sink();
  if (!request || !sink) {
    setPermissionState(args, PermissionDecision::none);
    return;
  }
  auto reply = sink->permissionRequested(std::move(*request));
  if (reply.done()) {
    // Answered within the event: the state set now is the answer, and no
    // deferral is needed.
    auto decision = PermissionDecision::none;
    try {
      decision = reply.result();
    } catch (...) {
      decision = PermissionDecision::none;
    }
    setPermissionState(args, decision);
    return;
  }
  // ICoreWebView2PermissionRequestedEventArgs::GetDeferral: the request
  // stays open after the event returns, for as long as the prompt does, and
  // the state set before ICoreWebView2Deferral::Complete is the answer.
  ComPtr<ICoreWebView2Deferral> deferral;
  if (FAILED(args->GetDeferral(deferral.GetAddressOf())) || !deferral) {
    // Without a deferral the answer has to be given now, before the user's.
    setPermissionState(args, PermissionDecision::deny);
    return;
  }
  const auto id = nextRequestId_++;
  held_[id] = HeldRequest{ComPtr<ICoreWebView2PermissionRequestedEventArgs>(args), std::move(deferral)};
  async::detach(awaitReply(link_, std::move(sink), id, std::move(reply)));
}

// `sink` is held until the answer comes.
async::Task<void> EngineView::awaitReply(std::shared_ptr<Link> link, std::shared_ptr<EngineSink> /*sink*/,
                                         std::uint64_t id, async::Task<PermissionDecision> reply) {
  auto decision = PermissionDecision::none;
  try {
    decision = co_await reply;
  } catch (...) {
    decision = PermissionDecision::none;
  }
  // After close() the request has been refused already.
  if (link->view) link->view->answer(id, decision);
}

void EngineView::answer(std::uint64_t id, PermissionDecision decision) {
  auto it = held_.find(id);
  if (it == held_.end()) return;
  auto held = std::move(it->second);
  held_.erase(it);
  setPermissionState(held.args.Get(), decision);
  held.deferral->Complete();
}

void EngineView::onNewWindowRequested(ICoreWebView2NewWindowRequestedEventArgs* args) {
  // Left unhandled, the engine opens a browser window of its own.
  if (popupPolicy_ == PopupWindowPolicy::allow) return;
  // ICoreWebView2NewWindowRequestedEventArgs::put_Handled with no NewWindow
  // set: no window opens, and window.open gives the page null.
  args->put_Handled(TRUE);
  if (popupPolicy_ != PopupWindowPolicy::sameWindow) return;
  const auto address = readString(args, &ICoreWebView2NewWindowRequestedEventArgs::get_Uri);
  // window.open() and window.open('') ask for an empty window: nothing to load.
  if (!address || address->empty() || *address == L"about:blank") return;
  BOOL gesture = FALSE;
  if (FAILED(args->get_IsUserInitiated(&gesture))) gesture = FALSE;
  const std::string target = toUtf8(*address);
  const std::string page = toUtf8(readString(webView_.Get(), &ICoreWebView2::get_Source).value_or(L""));
  switch (routeNavigation(NavigationRequest{target, NavigationPath::newWindow, gesture != FALSE, page})) {
    case LinkRoute::view:
      webView_->Navigate(address->c_str());
      break;
    case LinkRoute::desktop:
      openOnDesktop(*address);
      break;
    case LinkRoute::ignore:
      break;
  }
}

void EngineView::onProcessFailed(ICoreWebView2ProcessFailedEventArgs* args) {
  COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
  if (FAILED(args->get_ProcessFailedKind(&kind))) return;
  const auto loss = processLossFromEngine(static_cast<long long>(kind));
  if (!loss) return;
  // Recovering reloads or even closes this view: never inside its own event.
  async::currentRunLoop().post([link = link_, loss = *loss] {
    if (link->view) link->view->engine_.processLost(loss);
  });
}

void EngineView::openOnDesktop(const std::wstring& address) {
  // On the next turn, never inside the engine's handler: with no program for
  // the scheme, the shell shows a dialog with a message loop of its own,
  // which the engine does not support inside its events.
  if (!setup_.openOnDesktop) return;
  async::currentRunLoop().post([open = setup_.openOnDesktop, address] { open(address); });
}

void EngineView::close() {
  if (closed_) return;
  closed_ = true;
  link_->view = nullptr;
  for (const auto& remove : tokens_) remove();
  tokens_.clear();
  // Refused, not left to the engine's default: the page asked while the
  // user could still answer, and nobody will now.
  auto held = std::exchange(held_, {});
  for (auto& [id, request] : held) {
    request.args->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
    request.deferral->Complete();
  }
  // ICoreWebView2Controller::Close destroys the view and ends its
  // renderer; the browser process goes with the environment's last user.
  controller_->Close();
  webView_.Reset();
  controller_.Reset();
  environment_.Reset();
}

}  // namespace vd::webview::webview2
