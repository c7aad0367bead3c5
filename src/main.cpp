// Entry point: register the platform services, then start the toolkit with
// the root of the window. The client takes no command line and reads no file
// of its own.
#include <iostream>
#include <memory>
#include <string>

#include "app/dedurud_azu.h"
#include "app/platform_services.h"
#include "gtk/application.h"
#include "ui/run_loop.h"
#include "webview/controller.h"
#include "webview/deferred_platform.h"
#include "webview/webkit/engine_environment.h"
#include "webview/webkit/loader.h"

int main() {
  // Before anything can start a thread or the engine: the sandbox stays on and
  // no inspector opens, whatever the environment says.
  vd::webview::webkit::removeRefusedEngineVariables(std::cerr);
  vd::app::registerPlatformServices(vd::app::platformServiceRegistrations(), std::cerr);
  vd::webview::webkit::startTestAids();

  // The engine loads once the spinner is on screen, so that mapping its
  // libraries does not delay the first frame. A missing engine is not fatal:
  // the workspace asks for its version and shows the runtime-missing card.
  vd::webview::DeferredWebViewPlatform engine([] { return vd::webview::webkit::loadPlatform(); },
                                              std::string(vd::webview::webkit::kWebKitMissingMessage));
  vd::webview::setWebViewPlatform(&engine);

  vd::gtk::AppOptions options;
  options.root = std::make_shared<vd::app::DedurudAzu>();
  // Posted rather than run in the paint handler, so that the frame is out first.
  options.onFirstFrame = [&engine](auto*) { vd::ui::currentRunLoop().post([&engine] { engine.open(); }); };
  const int status = vd::gtk::runApplication(options);
  vd::webview::setWebViewPlatform(nullptr);
  return status;
}
