// Microsoft's real WebView2Loader.dll, on a machine with no WebView2 Runtime
// (wine has none): the version query says "not installed", and a missing or
// damaged loader is told apart from that.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "async/platform_error.h"
#include "async/run_loop.h"
#include "webview/controller.h"
#include "webview/webview2/loader_library.h"
#include "webview/webview2/webview2_platform.h"

namespace vd::webview::webview2 {
namespace {

std::wstring scratchFolder(const wchar_t* name) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  std::wstring folder = std::wstring(temp) + name;
  CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

TEST(LoaderLibrary, TheRealLoaderReportsNoRuntime) {
  // The build copies the SDK's loader beside this test, as the installer puts
  // it beside the client.
  const auto loader = LoaderLibrary::load(executableFolder());
  ASSERT_TRUE(loader.has_value());
  EXPECT_NE(loader->createEnvironment(), nullptr);
  const RuntimeVersion runtime = loader->availableBrowserVersion();
  EXPECT_FALSE(runtime.version.has_value());
  EXPECT_EQ(static_cast<unsigned long>(runtime.result), 0x80070002UL)
      << "the loader's answer for a missing runtime, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)";
}

// The backend as the workspace meets it, on the same real loader: no
// version, the card's Windows text, and a start that fails with that text
// too (the loader's CreateCoreWebView2EnvironmentWithOptions finds no
// runtime either).
TEST(LoaderLibrary, TheBackendReportsNoRuntimeWithTheRealLoader) {
  async::ManualRunLoop loop;
  async::setCurrentRunLoop(&loop);
  WebView2Config config;
  config.loaderFolder = executableFolder();
  config.userDataFolder = scratchFolder(L"velorin-real-loader-profile");
  config.parentWindow = [] { return GetDesktopWindow(); };
  {
    WebView2Platform platform(std::move(config));
    auto query = platform.getRuntimeVersion();
    loop.runUntilIdle();
    ASSERT_TRUE(query.done());
    EXPECT_EQ(query.result(), std::nullopt);
    EXPECT_EQ(platform.runtimeMissingMessage(), kWebView2MissingMessage);

    auto controller = WebViewController::create(platform.createEngine());
    auto started = controller->initialize();
    loop.runUntilIdle();
    ASSERT_TRUE(started.done());
    try {
      started.result();
      ADD_FAILURE() << "expected a platform error";
    } catch (const async::PlatformError& error) {
      EXPECT_EQ(error.code(), "RuntimeMissing");
      EXPECT_EQ(error.message(), std::string(kWebView2MissingMessage));
    }
    auto released = controller->release();
    loop.runUntilIdle();
    EXPECT_TRUE(released.done());
  }
  async::setCurrentRunLoop(nullptr);
}

TEST(LoaderLibrary, AMissingOrDamagedLoaderIsNotLoaded) {
  EXPECT_FALSE(LoaderLibrary::load(scratchFolder(L"velorin-no-loader")).has_value());

  const std::wstring damaged = scratchFolder(L"velorin-damaged-loader");
  std::ofstream(std::filesystem::path(damaged + L"\\WebView2Loader.dll"), std::ios::binary) << "MZ but no DLL at all";
  EXPECT_FALSE(LoaderLibrary::load(damaged).has_value());
}

TEST(LoaderLibrary, ExecutableFolderHoldsThisTest) {
  const std::wstring folder = executableFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_NE(GetFileAttributesW((folder + L"\\loader_library_tests.exe").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(LoaderLibrary, TextReachesTheCoreAsUtf8) {
  EXPECT_EQ(toUtf8(L"131.0.2903.70"), "131.0.2903.70");
  EXPECT_EQ(toUtf8(L"Gr\u00fc\u00dfe \u2192 \U0001F600"), "Gr\xC3\xBC\xC3\x9F" "e \xE2\x86\x92 \xF0\x9F\x98\x80");
  EXPECT_EQ(toUtf8(L""), "");
}

}  // namespace
}  // namespace vd::webview::webview2
