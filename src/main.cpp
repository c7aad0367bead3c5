// Entry point: register the platform services, then start the toolkit with
// the root of the window.
#include <iostream>

#include "app/platform_services.h"
#include "build_config.h"

int main() {
  vd::app::registerPlatformServices(vd::app::platformServiceRegistrations(), std::cerr);
  std::cout << "Velorin Duvoru: start address " << vd::config::kStartUrl << '\n';
  return 0;
}
