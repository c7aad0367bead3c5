// The WebView2 engine as a whole: the loader, the version query, and the
// views' engines, which all share one user data folder.
//
// WebView2 lives on the thread that creates it, which must be a COM
// single-threaded apartment (CoInitializeEx with COINIT_APARTMENTTHREADED)
// running a message loop: the engine answers and raises everything through
// that loop. The host's UI thread is that thread, and async::currentRunLoop()
// must post to it.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "webview/engine.h"
#include "webview/load_tracker.h"
#include "webview/webview2/loader_library.h"

namespace vd::webview::webview2 {

struct WebView2Config {
  // Where WebView2Loader.dll is: the executable's folder in the product.
  std::wstring loaderFolder;
  // The engine profile (cookies, storage, cache).
  std::wstring userDataFolder;
  // The host's window that views are made in.
  std::function<HWND()> parentWindow;
  // Hands an address to its program on the desktop.
  std::function<void(const std::wstring&)> openOnDesktop;
  // Where a line for whoever debugs the client goes (the debugger's output).
  std::function<void(const std::string&)> debugOutput;
  // The user's Downloads folder (made if need be); empty when there is none.
  std::function<std::wstring()> downloadsFolder;
  // Opens a saved download with its program, or shows it in its folder.
  std::function<void(const std::wstring& path, DownloadTarget target)> showDownload;
  // The load tracker's timers for each view; the message loop's when none.
  std::function<std::unique_ptr<LoadTracker::Timers>()> timers;
};

// The client's own: the loader beside the executable, the profile in
// `userDataFolder` (UTF-8; the client's data folder, which the host's main
// takes from app::clientFolders()), links and downloads opened by the
// shell, downloads in the user's Downloads known folder, views in
// `parentWindow`, lines to OutputDebugString.
WebView2Config clientConfig(const std::string& userDataFolder, std::function<HWND()> parentWindow);

class WebView2Platform final : public EnginePlatform {
 public:
  explicit WebView2Platform(WebView2Config config);
  ~WebView2Platform() override;

  async::Task<std::optional<std::string>> getRuntimeVersion() override;
  // Never null: a missing loader or runtime shows when the view starts.
  std::shared_ptr<Engine> createEngine() override;
  std::string runtimeMissingMessage() const override;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace vd::webview::webview2
