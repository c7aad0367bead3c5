// Start-up registration: a failing service costs one console line and does
// not stop the next one.
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/client_folders.h"
#include "app/platform_services.h"

namespace vd::app {
namespace {

TEST(PlatformServices, RegistersBothInOrder) {
  std::ostringstream console;
  EXPECT_EQ(registerPlatformServices(platformServiceRegistrations(), console), 0);
  EXPECT_EQ(console.str(), "");
  ASSERT_NE(standardDirectories(), nullptr);
  EXPECT_NE(preferencesStore(), nullptr);
  EXPECT_EQ(standardDirectories()->dataDirectory(), clientFolders().data);
  EXPECT_EQ(standardDirectories()->cacheDirectory(), clientFolders().cache);
}

TEST(PlatformServices, AFailureGivesOneLineAndTheNextServiceIsStillRegistered) {
  std::vector<std::string> ran;
  auto registrations = platformServiceRegistrations();
  ASSERT_EQ(registrations.size(), 2u);
  registrations[0].registerService = [&] {
    ran.push_back("directories");
    throw std::runtime_error("no home folder");
  };
  auto original = registrations[1].registerService;
  registrations[1].registerService = [&] {
    ran.push_back("preferences");
    original();
  };
  std::ostringstream console;
  EXPECT_EQ(registerPlatformServices(registrations, console), 1);
  EXPECT_EQ(ran, (std::vector<std::string>{"directories", "preferences"}));
  EXPECT_EQ(console.str(), "Could not register the standard directories provider: no home folder\n");
}

}  // namespace
}  // namespace vd::app
