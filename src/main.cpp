// Entry point: register the platform services, then start the toolkit with
// the root of the window. The client takes no command line and reads no file
// of its own.
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "app/client_folders.h"
#include "app/dedurud_azu.h"
#include "app/platform_services.h"
#include "async/run_loop.h"
#include "gtk/application.h"
#include "gtk/fatal_log.h"
#if VELORIN_TEST_HOOKS
#include "gtk/testing/ui_dump.h"
#endif
#include "webview/controller.h"
#include "webview/deferred_platform.h"
#include "webview/webkit/engine_environment.h"
#include "webview/webkit/loader.h"
#include "webview/webkit/preflight.h"

int main() {
  // Before anything can start a thread or the engine: the sandbox stays on and
  // no inspector opens, whatever the environment says.
  vd::webview::webkit::removeRefusedEngineVariables(std::cerr);
  vd::gtk::installFatalLogGuard();
  vd::app::registerPlatformServices(vd::app::platformServiceRegistrations(), std::cerr);
#if VELORIN_TEST_HOOKS
  // What the window shows, for the end-to-end tests; also without an engine.
  vd::gtk::testing::startUiDumpFromEnvironment();
#endif

  // The engine loads once the spinner is on screen, so that mapping its
  // libraries does not delay the first frame. A missing engine is not fatal:
  // the workspace asks for its version and shows the runtime-missing card.
  // The sandbox check runs beside the window's start-up; the folders are
  // checked when the engine is about to load.
  auto sandbox = std::make_shared<vd::webview::webkit::SandboxProbe>(vd::webview::webkit::SandboxProbe::start());
  vd::webview::DeferredWebViewPlatform engine(
      [sandbox] {
        return vd::webview::webkit::loadPlatform([&sandbox]() -> std::optional<std::string> {
          try {
            const auto folders = vd::app::clientFolders();
            if (auto problem = vd::webview::webkit::checkFolders(
                    vd::webview::webkit::engineFolders(folders.data, folders.cache))) {
              return problem;
            }
          } catch (const std::exception& e) {
            return std::string("Velorin Duvoru cannot find its folders: ") + e.what() + ".";
          }
          return sandbox->result();
        });
      },
      std::string(vd::webview::webkit::kWebKitMissingMessage));
  vd::webview::setWebViewPlatform(&engine);

  vd::gtk::AppOptions options;
  options.root = std::make_shared<vd::app::DedurudAzu>();
  // Posted rather than run in the paint handler, so that the frame is out first.
  options.onFirstFrame = [&engine](auto*) { vd::async::currentRunLoop().post([&engine] { engine.open(); }); };
  const int status = vd::gtk::runApplication(options);
  vd::webview::setWebViewPlatform(nullptr);
  return status;
}
