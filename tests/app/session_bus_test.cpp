// Which session bus addresses the client treats as no bus at all.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/session_bus.h"

namespace vd::app {
namespace {

TEST(SessionBus, OnlyAddressesThatNothingCanAnswerAreStale) {
  const std::set<std::string> sockets = {"/run/user/1000/bus", "/tmp/dbus dir/bus"};
  const auto exists = [&](const std::string& path) { return sockets.count(path) > 0; };
  struct Case {
    const char* address;
    bool stale;
  };
  const Case cases[] = {
      // The leftover after su or a logout.
      {"unix:path=/run/user/0/bus", true},
      {"unix:path=/run/user/0/bus,guid=0123456789abcdef", true},
      {"unix:path=/run/user/0/bus;unix:path=/tmp/gone", true},
      {"unix:path=/run/user/1000/bus", false},
      {"unix:path=/tmp/dbus%20dir/bus", false},
      // One entry that may answer is enough.
      {"unix:path=/run/user/0/bus;unix:path=/run/user/1000/bus", false},
      {"unix:path=/run/user/0/bus;tcp:host=localhost,port=1234", false},
      // Kinds whose socket is no file, or that the bus library starts.
      {"unix:abstract=/tmp/dbus-XXXX,guid=1", false},
      {"unix:tmpdir=/tmp", false},
      {"autolaunch:", false},
      {"disabled:", false},
      // Not readable as an address: the bus library says so itself.
      {"unix:path=/tmp/%zz", false},
      {"unix:path=/tmp/%2", false},
      {"", false},
      {";", false},
  };
  for (const auto& c : cases) EXPECT_EQ(namesOnlyMissingSockets(c.address, exists), c.stale) << c.address;
}

}  // namespace
}  // namespace vd::app
