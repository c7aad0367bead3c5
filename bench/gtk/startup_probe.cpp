// The client's start-up up to its first frame, the spinner, on the same path
// as main: the platform services, the engine stand-in (whose engine would
// load only after this frame) and the real root and host. Exits once that
// frame is painted, and prints when that was.
#include <gio/gio.h>

#include <iostream>
#include <memory>
#include <string>

#include "app/dedurud_azu.h"
#include "app/platform_services.h"
#include "gtk/application.h"
#include "webview/controller.h"
#include "webview/deferred_platform.h"
#include "webview/webkit/loader.h"

int main() {
  vd::app::registerPlatformServices(vd::app::platformServiceRegistrations(), std::cerr);
  vd::webview::DeferredWebViewPlatform engine([] { return vd::webview::webkit::loadPlatform(); },
                                              std::string(vd::webview::webkit::kWebKitMissingMessage));
  vd::webview::setWebViewPlatform(&engine);
  vd::gtk::AppOptions options;
  options.root = std::make_shared<const vd::app::DedurudAzu>();
  options.applicationId = "dev.velorin.StartupProbe";
  // The moment of the first frame on the monotonic clock, for bench/startup.py.
  options.onFirstFrame = [](GtkWindow*) {
    std::cout << "first-frame " << g_get_monotonic_time() << std::endl;
    g_application_quit(g_application_get_default());
  };
  const int status = vd::gtk::runApplication(options);
  vd::webview::setWebViewPlatform(nullptr);
  return status;
}
