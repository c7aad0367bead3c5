// What counts as a GPU, on a /dev of our own making.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <stdlib.h>

#include "app/graphics_devices.h"

namespace vd::app {
namespace {

class FakeDevices {
 public:
  explicit FakeDevices(const std::vector<std::string>& entries) {
    char pattern[] = "/tmp/velorin-devices-XXXXXX";
    root_ = ::mkdtemp(pattern);
    for (const auto& entry : entries) {
      const auto path = root_ / entry;
      std::filesystem::create_directories(path.parent_path());
      std::ofstream{path};
    }
  }
  ~FakeDevices() { std::filesystem::remove_all(root_); }
  FakeDevices(const FakeDevices&) = delete;
  FakeDevices& operator=(const FakeDevices&) = delete;
  const std::filesystem::path& path() const { return root_; }

 private:
  std::filesystem::path root_;
};

TEST(GraphicsDevices, ARenderNodeOrNvidiasDeviceIsAGpuAndADisplayOnlyCardIsNot) {
  struct Case {
    std::vector<std::string> entries;
    bool gpu;
  };
  const Case cases[] = {
      {{}, false},                                     // a container or Xvfb machine: no /dev/dri
      {{"dri/card0"}, false},                          // simpledrm, a VM's plain frame buffer
      {{"dri/card0", "dri/renderD128"}, true},         // any rendering kernel driver
      {{"dri/card1", "dri/renderD129"}, true},
      {{"nvidia0", "nvidiactl"}, true},                // NVIDIA's driver without its DRM part
      {{"nvidiactl", "nvidia-modeset"}, false},        // control devices, no GPU behind them
      {{"dri/renderD", "dri/renderDx"}, false},        // not device names
      {{"renderD128"}, false},                         // only under dri/
  };
  for (const auto& c : cases) {
    FakeDevices devices(c.entries);
    std::string listed;
    for (const auto& e : c.entries) listed += e + " ";
    EXPECT_EQ(hasGpuDevice(devices.path()), c.gpu) << listed;
  }
  EXPECT_FALSE(hasGpuDevice("/nonexistent/velorin-devices"));
}

}  // namespace
}  // namespace vd::app
