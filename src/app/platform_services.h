// Start-up registration of the toolkit's platform services: a standard
// directories provider and a preferences store. Nothing in the client uses
// them; they are registered because the toolkit expects them to exist.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace vd::app {

struct PlatformServiceRegistration {
  std::string name;
  std::function<void()> registerService;
};

// The two registrations, in order: standard directories, then preferences.
std::vector<PlatformServiceRegistration> platformServiceRegistrations();

// Runs each registration inside its own guard. A failure prints one line
// naming the service and the failure to `console`, and the next registration
// still runs. Returns how many failed.
int registerPlatformServices(const std::vector<PlatformServiceRegistration>& registrations, std::ostream& console);

// The registered services, for whoever might ask; the client itself never does.
class StandardDirectories {
 public:
  virtual ~StandardDirectories() = default;
  virtual std::string dataDirectory() const = 0;
  virtual std::string cacheDirectory() const = 0;
};
class PreferencesStore {
 public:
  virtual ~PreferencesStore() = default;
  virtual std::string get(const std::string& key) const = 0;
  virtual void set(const std::string& key, std::string value) = 0;
};
const StandardDirectories* standardDirectories();
PreferencesStore* preferencesStore();

}  // namespace vd::app
