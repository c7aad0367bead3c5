#include "webview/webview2/webview2_platform.h"

#include <knownfolders.h>
#include <shellapi.h>
#include <shlobj.h>

#include <utility>

#include "async/next_turn.h"
#include "webview/webview2/loader_environment.h"
#include "webview/webview2/message_loop_timers.h"
#include "webview/webview2/webview2_engine.h"

namespace vd::webview::webview2 {

struct WebView2Platform::State {
  WebView2Config config;
  std::optional<LoaderLibrary> loader;
  bool loadTried = false;

  // Loaded once, at the first need; a failed load is not retried, since the
  // install does not mend itself while the client runs. The loader reads the
  // engine's variables from the first call on, and its DLL may as it loads.
  const LoaderLibrary* ensureLoader() {
    if (!loadTried) {
      loadTried = true;
      removeRefusedEngineVariables(config.debugOutput);
      loader = LoaderLibrary::load(config.loaderFolder);
    }
    return loader ? &*loader : nullptr;
  }
};

WebView2Config clientConfig(const std::string& userDataFolder, std::function<HWND()> parentWindow) {
  WebView2Config config;
  config.loaderFolder = executableFolder();
  config.userDataFolder = toUtf16(userDataFolder);
  config.parentWindow = std::move(parentWindow);
  config.openOnDesktop = [](const std::wstring& address) {
    // The link policy lets only mail, telephony, chat and calendar schemes
    // come here; the shell starts the user's program for the scheme. The
    // backend calls this on a turn of the client's loop, outside the
    // engine's events: the shell may show a dialog (no program for the
    // scheme) with a message loop of its own.
    ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  };
  config.debugOutput = [](const std::string& line) { OutputDebugStringA(line.c_str()); };
  config.downloadsFolder = [] {
    // The known folder, which the user may have moved, made if it is not there.
    PWSTR path = nullptr;
    const HRESULT found = SHGetKnownFolderPath(FOLDERID_Downloads, KF_FLAG_CREATE, nullptr, &path);
    std::wstring folder = SUCCEEDED(found) && path ? path : L"";
    CoTaskMemFree(path);
    return folder;
  };
  config.showDownload = [](const std::wstring& path, DownloadTarget target) {
    // The path alone, never a command line made from the file's name: the
    // shell opens the file with its program (the backend offers it only
    // for files that are no program), or opens its folder with it selected.
    if (target == DownloadTarget::file) {
      ShellExecuteW(nullptr, L"open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
      return;
    }
    PIDLIST_ABSOLUTE item = ILCreateFromPathW(path.c_str());
    if (!item) return;
    SHOpenFolderAndSelectItems(item, 0, nullptr, 0);
    ILFree(item);
  };
  return config;
}

WebView2Platform::WebView2Platform(WebView2Config config) : state_(std::make_shared<State>()) {
  state_->config = std::move(config);
}

WebView2Platform::~WebView2Platform() = default;

async::Task<std::optional<std::string>> WebView2Platform::getRuntimeVersion() {
  auto state = state_;
  co_await async::nextTurn(async::currentRunLoop());
  const LoaderLibrary* loader = state->ensureLoader();
  if (!loader) co_return std::nullopt;
  co_return loader->availableBrowserVersion().version;
}

std::shared_ptr<Engine> WebView2Platform::createEngine() {
  auto timers = state_->config.timers ? state_->config.timers() : std::make_unique<MessageLoopTimers>();
  return std::make_shared<WebView2Engine>([state = state_] {
    EngineSetup setup;
    if (const LoaderLibrary* loader = state->ensureLoader()) setup.createEnvironment = loader->createEnvironment();
    setup.userDataFolder = state->config.userDataFolder;
    setup.parentWindow = state->config.parentWindow ? state->config.parentWindow() : nullptr;
    setup.openOnDesktop = state->config.openOnDesktop;
    setup.downloadsFolder = state->config.downloadsFolder;
    setup.showDownload = state->config.showDownload;
    return setup;
  }, std::move(timers));
}

std::string WebView2Platform::runtimeMissingMessage() const {
  // A missing loader is a fault of this install, which installing the
  // runtime would not mend.
  if (state_->loadTried && !state_->loader) return std::string(kLoaderMissingMessage);
  return std::string(kWebView2MissingMessage);
}

}  // namespace vd::webview::webview2
