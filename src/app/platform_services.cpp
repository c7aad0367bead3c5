#include "app/platform_services.h"

#include <cstdlib>
#include <exception>
#include <map>
#include <memory>

namespace vd::app {

namespace {

// XDG base directories, resolved when asked; nothing is created or read.
class XdgDirectories final : public StandardDirectories {
 public:
  std::string dataDirectory() const override { return resolve("XDG_DATA_HOME", "/.local/share"); }
  std::string cacheDirectory() const override { return resolve("XDG_CACHE_HOME", "/.cache"); }

 private:
  static std::string resolve(const char* variable, const char* homeSuffix) {
    if (const char* v = std::getenv(variable); v && *v == '/') return std::string(v) + "/velorin-duvoru";
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + homeSuffix + "/velorin-duvoru";
  }
};

// The client keeps no settings, so the store lives in memory only.
class MemoryPreferences final : public PreferencesStore {
 public:
  std::string get(const std::string& key) const override {
    auto it = values_.find(key);
    return it == values_.end() ? std::string() : it->second;
  }
  void set(const std::string& key, std::string value) override { values_[key] = std::move(value); }

 private:
  std::map<std::string, std::string> values_;
};

std::unique_ptr<StandardDirectories> gDirectories;
std::unique_ptr<PreferencesStore> gPreferences;

}  // namespace

std::vector<PlatformServiceRegistration> platformServiceRegistrations() {
  return {
      {"standard directories provider", [] { gDirectories = std::make_unique<XdgDirectories>(); }},
      {"preferences store", [] { gPreferences = std::make_unique<MemoryPreferences>(); }},
  };
}

int registerPlatformServices(const std::vector<PlatformServiceRegistration>& registrations, std::ostream& console) {
  int failures = 0;
  for (const auto& registration : registrations) {
    try {
      registration.registerService();
    } catch (const std::exception& e) {
      ++failures;
      console << "Could not register the " << registration.name << ": " << e.what() << '\n';
    } catch (...) {
      ++failures;
      console << "Could not register the " << registration.name << ": unknown failure\n";
    }
  }
  return failures;
}

const StandardDirectories* standardDirectories() { return gDirectories.get(); }
PreferencesStore* preferencesStore() { return gPreferences.get(); }

}  // namespace vd::app
