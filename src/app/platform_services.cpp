#include "app/platform_services.h"

#include <exception>
#include <map>
#include <memory>

#include "app/client_folders.h"

namespace vd::app {

namespace {

// The client's folders by the platform's conventions; nothing is created or read.
class PlatformDirectories final : public StandardDirectories {
 public:
  PlatformDirectories() : folders_(clientFolders()) {}
  std::string dataDirectory() const override { return folders_.data; }
  std::string cacheDirectory() const override { return folders_.cache; }

 private:
  ClientFolders folders_;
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
      {"standard directories provider", [] { gDirectories = std::make_unique<PlatformDirectories>(); }},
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
