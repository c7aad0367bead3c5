// Entry point on Windows. The client takes no command line and reads no file
// of its own; the same start-up as on Linux: platform services, then the
// window with the root, on the WebView2 engine.
#include <windows.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "app/client_folders.h"
#include "app/dedurud_azu.h"
#include "app/platform_services.h"
#include "webview/controller.h"
#include "webview/webview2/webview2_platform.h"
#include "win32/application.h"

namespace {

// A GUI program has no console: the one line that a failed registration
// prints reaches the console the client was started from, if any.
void attachParentConsole() {
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  if (error && error != INVALID_HANDLE_VALUE) return;  // redirected by the caller
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
  if (std::freopen("CONOUT$", "w", stderr)) std::cerr.clear();
}

// The engine profile in the client's data folder; with none, the engine's
// own default beside the executable.
std::string profileFolder() {
  try {
    return vd::app::clientFolders().data;
  } catch (const std::exception& e) {
    std::cerr << "Velorin Duvoru cannot find its folders: " << e.what() << "\n";
    return {};
  }
}

#if VELORIN_TEST_HOOKS
// Test builds only: every runtime-version query is written as a line to the
// file that VELORIN_TEST_EVENTS names, so that a whole-client test can see
// "Try again" ask again while the card looks the same before and after.
class RecordingPlatform final : public vd::webview::WebViewPlatform {
 public:
  explicit RecordingPlatform(vd::webview::WebViewPlatform& inner) : inner_(inner) {
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableW(L"VELORIN_TEST_EVENTS", path, MAX_PATH);
    if (length > 0 && length < MAX_PATH) path_ = path;
  }
  vd::async::Task<std::optional<std::string>> getRuntimeVersion() override {
    if (!path_.empty()) std::ofstream(std::filesystem::path(path_), std::ios::app) << "version-query\n";
    return inner_.getRuntimeVersion();
  }
  std::shared_ptr<vd::webview::WebViewController> createController() override { return inner_.createController(); }
  std::string runtimeMissingMessage() const override { return inner_.runtimeMissingMessage(); }

 private:
  vd::webview::WebViewPlatform& inner_;
  std::wstring path_;
};
#endif

class ComApartment {
 public:
  ComApartment() : entered_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
  ~ComApartment() {
    if (entered_) CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  bool entered() const noexcept { return entered_; }

 private:
  bool entered_;
};

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  attachParentConsole();
  // WebView2 lives on this thread, which must be a single-threaded apartment.
  ComApartment apartment;
  if (!apartment.entered()) return 1;
  vd::app::registerPlatformServices(vd::app::platformServiceRegistrations(), std::cerr);

  HWND window = nullptr;
  vd::webview::webview2::WebView2Platform engine(
      vd::webview::webview2::clientConfig(profileFolder(), [&window] { return window; }));
#if VELORIN_TEST_HOOKS
  RecordingPlatform recording(engine);
  vd::webview::setWebViewPlatform(&recording);
#else
  vd::webview::setWebViewPlatform(&engine);
#endif

  vd::win32::AppOptions options;
  options.root = std::make_shared<vd::app::DedurudAzu>();
  options.onWindowCreated = [&window](HWND created) { window = created; };
  int status = 1;
  try {
    status = vd::win32::runApplication(options);
  } catch (const std::exception& e) {
    std::cerr << "Velorin Duvoru could not open its window: " << e.what() << "\n";
  }
  vd::webview::setWebViewPlatform(nullptr);
  return status;
}
