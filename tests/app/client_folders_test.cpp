// The client's folders, whole paths, on the platform the test runs on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "app/client_folders.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <pwd.h>
#include <unistd.h>
#endif

namespace vd::app {
namespace {

// Sets (or unsets) one variable for the scope of a test.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    put(value);
  }
  ~ScopedVariable() { put(old_); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  void put(const std::optional<std::string>& value) {
#ifdef _WIN32
    _putenv_s(name_, value ? value->c_str() : "");
#else
    if (value) {
      setenv(name_, value->c_str(), 1);
    } else {
      unsetenv(name_);
    }
#endif
  }
  const char* name_;
  std::optional<std::string> old_;
};

#ifdef _WIN32

TEST(ClientFolders, LiveUnderTheLocalApplicationDataKnownFolder) {
  // The shell sets LOCALAPPDATA to the same known folder in every process it starts.
  const char* local = std::getenv("LOCALAPPDATA");
  ASSERT_NE(local, nullptr);
  const std::string expected = std::string(local) + "\\Velorin Duvoru";
  // Neither HOME nor XDG has any say on Windows.
  ScopedVariable home("HOME", std::nullopt);
  ScopedVariable xdg("XDG_DATA_HOME", "/elsewhere");
  const ClientFolders folders = clientFolders();
  EXPECT_EQ(folders.data, expected + "\\User Data");
  EXPECT_EQ(folders.cache, expected + "\\Cache");
}

#else

std::string userDatabaseHome() {
  const passwd* entry = getpwuid(getuid());
  return entry && entry->pw_dir ? entry->pw_dir : "";
}

TEST(ClientFolders, FollowTheXdgBaseDirectoriesAndFallBackToTheHomeFolder) {
  struct Case {
    const char* what;
    std::optional<std::string> home, dataHome, cacheHome;
    std::string data, cache;
  };
  const std::string passwdHome = userDatabaseHome();
  ASSERT_FALSE(passwdHome.empty());
  const Case cases[] = {
      {"XDG set", "/home/ada", "/xdg/data", "/xdg/cache", "/xdg/data/velorin-duvoru", "/xdg/cache/velorin-duvoru"},
      {"XDG unset", "/home/ada", std::nullopt, std::nullopt, "/home/ada/.local/share/velorin-duvoru",
       "/home/ada/.cache/velorin-duvoru"},
      {"XDG empty", "/home/ada", "", "", "/home/ada/.local/share/velorin-duvoru", "/home/ada/.cache/velorin-duvoru"},
      {"XDG relative is ignored", "/home/ada", "data", "cache", "/home/ada/.local/share/velorin-duvoru",
       "/home/ada/.cache/velorin-duvoru"},
      {"HOME unset", std::nullopt, std::nullopt, std::nullopt, passwdHome + "/.local/share/velorin-duvoru",
       passwdHome + "/.cache/velorin-duvoru"},
      {"HOME relative", "ada", std::nullopt, "/xdg/cache", passwdHome + "/.local/share/velorin-duvoru",
       "/xdg/cache/velorin-duvoru"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedVariable home("HOME", c.home);
    ScopedVariable data("XDG_DATA_HOME", c.dataHome);
    ScopedVariable cache("XDG_CACHE_HOME", c.cacheHome);
    const ClientFolders folders = clientFolders();
    EXPECT_EQ(folders.data, c.data);
    EXPECT_EQ(folders.cache, c.cache);
  }
}

#endif

}  // namespace
}  // namespace vd::app
