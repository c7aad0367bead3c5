#include "client.h"

#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "app/client_folders.h"
#include "app/dedurud_azu.h"
#include "app/graphics_devices.h"
#include "app/platform_services.h"
#include "gtk/application.h"
#include "gtk/fatal_log.h"
#if VELORIN_TEST_HOOKS
#include "gtk/testing/ui_dump.h"
#endif
#include "async/run_loop.h"
#include "webview/controller.h"
#include "webview/deferred_platform.h"
#include "webview/webkit/engine_environment.h"
#include "webview/webkit/loader.h"
#include "webview/webkit/preflight.h"

namespace vd {

int runClient(const ClientOptions& clientOptions) {
  // Before anything can start a thread or the engine: the sandbox stays on and
  // no inspector opens, whatever the environment says.
  webview::webkit::removeRefusedEngineVariables(std::cerr);
  if (!app::hasGpuDevice()) {
    gtk::drawWithCairo();
    webview::webkit::paintOnCpu();
  }
  gtk::installFatalLogGuard();
  app::registerPlatformServices(app::platformServiceRegistrations(), std::cerr);
#if VELORIN_TEST_HOOKS
  // What the window shows, for the end-to-end tests; also without an engine.
  gtk::testing::startUiDumpFromEnvironment();
#endif

  // A missing engine is not fatal: the workspace asks for its version and
  // shows the runtime-missing card. The sandbox check runs beside the
  // window's start-up; the folders are checked when the engine is about to load.
  auto sandbox = std::make_shared<webview::webkit::SandboxProbe>(webview::webkit::SandboxProbe::start());
  auto preflight = [sandbox]() -> std::optional<std::string> {
    try {
      const auto folders = app::clientFolders();
      if (auto problem = webview::webkit::checkFolders(webview::webkit::engineFolders(folders.data, folders.cache))) {
        return problem;
      }
    } catch (const std::exception& e) {
      return std::string("Velorin Duvoru cannot find its folders: ") + e.what() + ".";
    }
    return sandbox->result();
  };

  // The engine loads once the spinner is on screen, so that mapping its
  // libraries does not delay the first frame. On the UI thread: on a thread
  // of its own the load held the dynamic loader's lock that the UI thread
  // needs while it makes its first frame (GtkBuilder's type look-ups, a GL
  // renderer's entry points), and its malloc arena kept megabytes that the
  // process does not otherwise use.
  webview::DeferredWebViewPlatform engine([preflight] { return webview::webkit::loadPlatform(preflight); },
                                          std::string(webview::webkit::kWebKitMissingMessage));
  webview::setWebViewPlatform(&engine);

  gtk::AppOptions options;
  options.applicationId = clientOptions.applicationId;
  options.root = std::make_shared<app::DedurudAzu>();
  options.iconWhenAsked = true;
  options.onFirstFrame = [&engine, &clientOptions](GtkWindow* window) {
    if (clientOptions.onFirstFrame) clientOptions.onFirstFrame(window);
    // Posted rather than run in the paint handler, so that the frame is out first.
    async::currentRunLoop().post([&engine, window] {
      engine.open();
      // Below the engine's own start-up calls: the icon's SVG loader is
      // mapped once the page load has gone out.
      gtk::setWindowIconWhenIdle(window);
    });
  };
  const int status = gtk::runApplication(options);
  webview::setWebViewPlatform(nullptr);
  return status;
}

}  // namespace vd
