// Entry point on Windows. The client takes no command line and reads no file
// of its own, except `--version` alone, which prints the version and exits;
// the same start-up as on Linux: platform services, then the window with the
// root, on the WebView2 engine.
#include <windows.h>
#include <shellapi.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>

#include "app/client_folders.h"
#include "app/dedurud_azu.h"
#include "app/platform_services.h"
#include "version.h"
#include "webview/controller.h"
#include "webview/deferred_platform.h"
#include "webview/webview2/webview2_platform.h"
#include "win32/application.h"
#include "win32/single_instance.h"

namespace {

// A GUI program has no console: the one line that a failed registration
// prints reaches the console the client was started from, if any.
void attachParentConsole() {
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  if (error && error != INVALID_HANDLE_VALUE) return;  // redirected by the caller
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
  if (std::freopen("CONOUT$", "w", stderr)) std::cerr.clear();
}

// Whether the command line is `--version` and nothing else, split by the
// system's own rules for quotes.
bool asksForVersion() {
  int count = 0;
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!args) return false;
  const bool asks = count == 2 && std::wstring_view(args[1]) == L"--version";
  LocalFree(args);
  return asks;
}

// A GUI program has no console of its own: the version goes to the output the
// caller redirected, or else to the console it was started from.
int printVersion() {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  HANDLE console = INVALID_HANDLE_VALUE;
  if (!out || out == INVALID_HANDLE_VALUE) {
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return 1;
    console = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    out = console;
  }
  if (out == INVALID_HANDLE_VALUE) return 1;
  const std::string_view line = vd::config::kVersionLine;
  DWORD written = 0;
  const bool ok = WriteFile(out, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) &&
                  written == line.size();
  if (console != INVALID_HANDLE_VALUE) CloseHandle(console);
  return ok ? 0 : 1;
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
  if (asksForVersion()) return printVersion();
  // One client per user: a second start shows the running one's window.
  const vd::win32::SingleInstance instance;
  if (!instance.owns()) {
    vd::win32::raiseRunningClient(std::chrono::seconds(10));
    return 0;
  }
  attachParentConsole();
  // WebView2 lives on this thread, which must be a single-threaded apartment.
  ComApartment apartment;
  if (!apartment.entered()) return 1;
  vd::app::registerPlatformServices(vd::app::platformServiceRegistrations(), std::cerr);

  HWND window = nullptr;
  vd::webview::webview2::WebView2Platform engine(
      vd::webview::webview2::clientConfig(profileFolder(), [&window] { return window; }));
  vd::webview::ReadyWebViewPlatform platform(engine);
#if VELORIN_TEST_HOOKS
  RecordingPlatform recording(platform);
  vd::webview::setWebViewPlatform(&recording);
#else
  vd::webview::setWebViewPlatform(&platform);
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
