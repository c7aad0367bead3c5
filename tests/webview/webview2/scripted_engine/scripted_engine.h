// The scripted engine: a stand-in for WebView2Loader.dll and the runtime
// behind it, built as a DLL of that name from the SDK's own header. The
// backend loads it through the same loader code as Microsoft's, and meets
// the engine's objects only through the SDK's COM interfaces. A test drives
// it through this interface, from the DLL's export velorin_scripted_engine.
//
// The engine answers creation calls later, when the script says so, as the
// runtime answers them on a later message; it raises events when told, and
// records what the backend asked of it. It counts its own COM objects, so a
// test can see that the backend released every one it was given.
#pragma once

#include <windows.h>

#include <WebView2.h>

#include <string>

namespace vd::webview::webview2::testing {

class ScriptedEngine {
 public:
  // The steps of creating a view, each of which the script can make fail.
  enum class Step : int {
    environmentCall,    // CreateCoreWebView2EnvironmentWithOptions returns the error
    environmentResult,  // its completed handler gets the error (S_OK: a null environment)
    controllerCall,     // CreateCoreWebView2Controller returns the error
    controllerResult,   // its completed handler gets the error (S_OK: a null controller)
    webView,            // get_CoreWebView2 returns the error
    settings,           // get_Settings returns the error
    permissionSettings, // GetNonDefaultPermissionSettings returns the error
    permissionReset,    // SetPermissionState's completed handler gets the error
  };
  enum class Event : int {
    navigationStarting,
    navigationCompleted,
    historyChanged,
    permissionRequested,
    newWindowRequested,
    serverCertificateErrorDetected,
    // ---- Find in page.
    findMatchCountChanged,
    findActiveMatchIndexChanged,
    processFailed,
    // ---- The keyboard.
    acceleratorKeyPressed,
    moveFocusRequested,
    // ---- The page beyond its main frame's navigations.
    contentLoading,
    domContentLoaded,
    frameNavigationStarting,
    launchingExternalUriScheme,
    downloadStarting,
    webResourceResponseReceived,
  };
  static constexpr int kEventCount = 17;

  // What the backend did with a download, and what became of it.
  struct DownloadOutcome {
    BOOL handled = FALSE;    // the engine's own download bubble hidden
    BOOL cancelled = FALSE;  // put_Cancel on DownloadStarting
    std::wstring resultFilePath;  // where the backend said to save it (the engine's suggestion until then)
    int deferralsTaken = 0;
    int deferralsCompleted = 0;
    int operationCancels = 0;  // ICoreWebView2DownloadOperation::Cancel
    int handlers = 0;          // the operation's event handlers still registered
  };

  struct PermissionOutcome {
    COREWEBVIEW2_PERMISSION_STATE state = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
    BOOL savesInProfile = TRUE;  // the runtime's default
    int deferralsTaken = 0;
    int deferralsCompleted = 0;
  };

  // Forgets the script, every record and the handlers it holds.
  virtual void reset() = 0;

  // The answer of GetAvailableCoreWebView2BrowserVersionString (null: none).
  virtual void setVersion(HRESULT result, const wchar_t* version) = 0;
  virtual void failAt(Step step, HRESULT result) = 0;
  // Calls the oldest completed handler still waiting; false when none waits.
  virtual bool completeNext() = 0;
  // Releases the oldest waiting completed handler without calling it, as a
  // runtime that went away does.
  virtual bool dropNext() = 0;
  virtual const wchar_t* userDataFolder() const = 0;
  virtual HWND parentWindow() const = 0;

  // Events, raised to every handler the backend registered. The return values
  // are what the backend set on the event's arguments.
  virtual bool navigationStarting(UINT64 id, const wchar_t* uri, BOOL userInitiated) = 0;  // true: cancelled
  virtual void navigationCompleted(UINT64 id, BOOL success, COREWEBVIEW2_WEB_ERROR_STATUS status,
                                   int httpStatusCode) = 0;
  virtual void historyChanged(BOOL canGoBack, BOOL canGoForward) = 0;
  // A ticket for permission(). A null `uri`: get_Uri fails.
  virtual int permissionRequested(const wchar_t* uri, COREWEBVIEW2_PERMISSION_KIND kind, BOOL userInitiated) = 0;
  virtual PermissionOutcome permission(int ticket) const = 0;
  virtual bool newWindowRequested(const wchar_t* uri, BOOL userInitiated) = 0;  // true: handled
  // The action the backend set (the runtime's default when none).
  virtual COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION serverCertificateErrorDetected(
      const wchar_t* uri, COREWEBVIEW2_WEB_ERROR_STATUS status) = 0;

  // ---- Find in page: the search's state from now on, raised as
  // MatchCountChanged and then ActiveMatchIndexChanged.
  virtual void findResult(int activeMatchIndex, int matchCount) = 0;

  // A process of the engine's died or hangs.
  virtual void processFailed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) = 0;

  // ---- The page beyond its main frame's navigations. ContentLoading and
  // DOMContentLoaded of navigation `id`; a frame's navigation (true:
  // cancelled); a scheme the engine would hand to its program (true: cancelled).
  virtual void contentLoading(UINT64 id) = 0;
  virtual void domContentLoaded(UINT64 id) = 0;
  virtual bool frameNavigationStarting(const wchar_t* uri, BOOL userInitiated, BOOL redirected) = 0;
  virtual bool launchingExternalUriScheme(const wchar_t* uri, BOOL userInitiated) = 0;
  // DownloadStarting for `uri`, which the engine would save as
  // `suggestedPath`; `total` is TotalBytesToReceive (-1: no size given).
  // A ticket for download() and the calls below.
  virtual int downloadStarting(const wchar_t* uri, const wchar_t* suggestedPath, INT64 total) = 0;
  virtual DownloadOutcome download(int ticket) const = 0;
  // BytesReceivedChanged with `received` bytes.
  virtual void downloadProgress(int ticket, INT64 received) = 0;
  // StateChanged to `state`, with `received` bytes in all; a completed one
  // is written to its result file, as the runtime writes it.
  virtual void downloadEnded(int ticket, COREWEBVIEW2_DOWNLOAD_STATE state,
                             COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason, INT64 received) = 0;
  // WebResourceResponseReceived for `uri`, with a Content-Length header of
  // `contentLength` (-1: none) and a Content-Encoding of `coding` (null:
  // none); GetContent then gives `bodyBytes` bytes, on a later turn.
  virtual void webResourceResponseReceived(const wchar_t* uri, INT64 contentLength, const wchar_t* coding,
                                           INT64 bodyBytes) = 0;

  // ---- The keyboard. A key as the engine raises it while the page has the
  // keyboard. Ctrl, Shift and the Windows key are in the thread's keyboard
  // state while the event runs, where a host reads them; Alt is the event's
  // own (IsMenuKeyDown, a system key). Returns what the backend left in
  // Handled.
  struct Key {
    COREWEBVIEW2_KEY_EVENT_KIND kind = COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN;
    UINT virtualKey = 0;
    bool ctrl = false, shift = false, alt = false, win = false;
    bool repeat = false;    // held: the key was down already (WasKeyDown)
    bool extended = false;  // of the grey block, not the keypad
  };
  virtual bool acceleratorKeyPressed(const Key& key) = 0;
  // Tab (NEXT) or Shift+Tab (PREVIOUS) past the page's ends; what the
  // backend left in Handled.
  virtual bool moveFocusRequested(COREWEBVIEW2_MOVE_FOCUS_REASON reason) = 0;

  // The profile's saved permission states, as an earlier run that let the
  // engine keep them leaves them; a state set back to default is forgotten.
  virtual void savePermission(COREWEBVIEW2_PERMISSION_KIND kind, const wchar_t* origin,
                              COREWEBVIEW2_PERMISSION_STATE state) = 0;
  virtual int savedPermissions() const = 0;

  // While on, a removed handler still gets the events raised afterwards, as
  // one already on its way from the runtime's process does.
  virtual void deliverAfterRemoval(bool on) = 0;

  // Handlers registered for `event` and not removed.
  virtual int handlers(Event event) const = 0;
  // remove_* calls with a token that was never handed out, or twice.
  virtual int badRemovals() const = 0;
  // The engine's COM objects that are still referenced.
  virtual int liveObjects() const = 0;
  // What the backend asked of the engine, one call a line, e.g.
  // "Navigate https://a.test/", "Bounds 0 0 800 600", "Close". At
  // CreateCoreWebView2EnvironmentWithOptions, after "CreateEnvironment":
  // "EngineVariables NAME..." (the loader's variables then set in the
  // process environment, or "none") and the options object's values as the
  // loader reads them, "Option NAME VALUE" each (or "Options none"). Each
  // settings put: "Setting NAME 0|1". The profile: "GetNonDefaultPermissionSettings",
  // "SetPermissionState KIND ORIGIN allow|deny|default". Find in page:
  // "FindStart TERM case=0|1 word=0|1 highlight=0|1 suppressDialog=0|1",
  // "FindNext", "FindPrevious", "FindStop". The keyboard: "MoveFocus
  // programmatic|next|previous", "GoForward", "Zoom FACTOR" (two decimals),
  // "ShowPrintUI browser|system", "DevTools METHOD PARAMETERS". "Stop" (the
  // view's). Downloads: "DownloadSaveAs PATH", "DownloadCancelled".
  virtual const char* calls() const = 0;
  virtual void clearCalls() = 0;

 protected:
  ~ScriptedEngine() = default;
};

using ScriptedEngineEntry = ScriptedEngine* (*)();

}  // namespace vd::webview::webview2::testing
