// Microsoft's real WebView2Loader.dll, on a machine with no WebView2 Runtime
// (wine has none): the version query says "not installed", and a missing or
// damaged loader is told apart from that.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "webview/webview2/loader_library.h"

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
