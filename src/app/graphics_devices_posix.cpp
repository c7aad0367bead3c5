#include "app/graphics_devices.h"

#include <string>
#include <system_error>

namespace vd::app {

namespace {

bool startsWithThenDigits(const std::string& name, const std::string& prefix) {
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return false;
  return name.find_first_not_of("0123456789", prefix.size()) == std::string::npos;
}

bool anyEntry(const std::filesystem::path& folder, const std::string& prefix) {
  std::error_code error;
  std::filesystem::directory_iterator it(folder, error);
  for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (startsWithThenDigits(it->path().filename().string(), prefix)) return true;
  }
  return false;
}

}  // namespace

bool hasGpuDevice(const std::filesystem::path& devices) {
  return anyEntry(devices / "dri", "renderD") || anyEntry(devices, "nvidia");
}

}  // namespace vd::app
