#include "client.h"

#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <glib.h>

#include "app/client_folders.h"
#include "app/dedurud_azu.h"
#include "app/graphics_devices.h"
#include "app/platform_services.h"
#include "app/session_bus.h"
#include "gtk/application.h"
#include "gtk/fatal_log.h"
#if VELORIN_TEST_HOOKS
#include "gtk/testing/busy_frames.h"
#include "gtk/testing/ui_dump.h"
#endif
#include "async/run_loop.h"
#include "webview/controller.h"
#include "webview/deferred_platform.h"
#include "webview/folder_check.h"
#include "webview/webkit/engine_environment.h"
#include "webview/webkit/loader.h"
#include "webview/webkit/preflight.h"

namespace vd {

namespace {

// The engine starts once the spinner is on screen and its libraries are
// mapped, and nothing of it starts before that frame. Where no frame needs
// the dynamic loader (cairo draws without it), a thread maps the libraries
// from the first frame on, while the spinner turns; otherwise they are
// mapped after that frame, with the engine, on the UI thread.
//
// Not sooner: the mapping holds GModule's lock and the dynamic loader's for
// its whole length (100 libraries, 130-180 ms on a quiet machine, several
// times that on a busy one), which the window's own start-up can wait for
// (GIO's modules, a template's type looked up by name), and on two cores the
// thread takes a CPU from the UI thread and the X server. Started with the
// application, it held the spinner's first frame back by 270 ms with both
// cores busy, and the engine started no sooner there.
class EngineStart final : public std::enable_shared_from_this<EngineStart> {
 public:
  explicit EngineStart(webview::DeferredWebViewPlatform& engine) : engine_(engine) {}

  void firstFrameShown(GtkWindow* window) {
    window_ = window;
    frameShown_ = true;
    // The frame is on the X server before GTK reports it painted.
    if (gtk::drawsWithCairo(window)) mapLibraries();
    // Posted rather than run in the paint handler, so that the frame is out first.
    async::currentRunLoop().post([self = shared_from_this()] { self->startWhenReady(); });
  }

 private:
  void mapLibraries() {
    if (mapping_) return;
    mapping_ = true;
    // The spinner's frames go on beside the mapping: a template they build
    // must not look its types up through GModule meanwhile.
    gtk::registerTemplateTypes();
    librariesMapped_ = false;
    std::thread([weak = weak_from_this()] {
      webview::webkit::mapEngineLibraries();
      // Back on the UI thread through GLib's default context, which, unlike
      // the run loop's queue, takes work from any thread. Once the client
      // has gone, there is nobody left to tell. At default priority, above
      // the frame clock's: an idle-priority source waits for a turn with no
      // frame due, and while the spinner's frames take longer than the
      // display's refresh (a slow or busy machine) that turn never came and
      // the engine never started.
      g_idle_add_full(
          G_PRIORITY_DEFAULT,
          [](gpointer data) {
            if (auto self = static_cast<std::weak_ptr<EngineStart>*>(data)->lock()) {
              self->librariesMapped_ = true;
              self->startWhenReady();
            }
            return G_SOURCE_REMOVE;
          },
          new std::weak_ptr<EngineStart>(weak),
          [](gpointer data) { delete static_cast<std::weak_ptr<EngineStart>*>(data); });
    }).detach();
  }

  void startWhenReady() {
    if (started_ || !frameShown_ || !librariesMapped_) return;
    started_ = true;
    engine_.open();
    // Below the engine's own start-up calls: the icon's SVG loader is
    // mapped once the page load has gone out.
    gtk::setWindowIconWhenIdle(window_);
  }

  webview::DeferredWebViewPlatform& engine_;
  GtkWindow* window_ = nullptr;
  bool frameShown_ = false;
  bool mapping_ = false;
  bool librariesMapped_ = true;
  bool started_ = false;
};

}  // namespace

int runClient(const ClientOptions& clientOptions) {
  // Before anything can start a thread or the engine: the sandbox stays on and
  // no inspector opens, whatever the environment says.
  webview::webkit::removeRefusedEngineVariables(std::cerr);
  // Before GLib or the engine reads it.
  app::forgetStaleSessionBus(std::cerr);
  webview::webkit::EngineOptions engineOptions;
  if (!app::hasGpuDevice()) {
    gtk::drawWithCairo();
    // Painting on the CPU, the engine shows pages without its compositor;
    // a user who set the engine's painting keeps the engine's own ways.
    engineOptions.compositing = !webview::webkit::paintOnCpu();
  }
  gtk::installFatalLogGuard();
  app::registerPlatformServices(app::platformServiceRegistrations(), std::cerr);
#if VELORIN_TEST_HOOKS
  // What the window shows, for the end-to-end tests; also without an engine.
  gtk::testing::startUiDumpFromEnvironment();
  gtk::testing::startBusyFramesFromEnvironment();
#endif

  // A missing engine is not fatal: the workspace asks for its version and
  // shows the runtime-missing card. The sandbox check starts once the
  // spinner is out, after the mapping of the engine's libraries, and runs
  // beside it: started with the client, its helper took a CPU from the
  // window's own start-up on a machine with two (the spinner came 3-8 %
  // later). The folders are checked when the engine is about to load.
  auto sandbox = std::make_shared<std::optional<webview::webkit::SandboxProbe>>();
  auto startSandboxCheck = [sandbox] {
    if (!*sandbox) sandbox->emplace(webview::webkit::SandboxProbe::start());
  };
  auto preflight = [sandbox, startSandboxCheck]() -> std::optional<std::string> {
    try {
      const auto folders = app::clientFolders();
      if (auto problem = webview::checkFolders(webview::webkit::engineFolders(folders.data, folders.cache))) {
        return problem;
      }
    } catch (const std::exception& e) {
      return std::string("Velorin Duvoru cannot find its folders: ") + e.what() + ".";
    }
    startSandboxCheck();
    return (*sandbox)->result();
  };

  // The engine loads once the spinner is on screen, so that mapping its
  // libraries does not delay the first frame; its module and everything of
  // the engine itself on the UI thread. Only the mapping of WebKitGTK's
  // libraries may go to a thread beside the spinner (EngineStart): it holds
  // the dynamic loader's lock throughout, which a GL renderer needs for its
  // entry points while it draws its frames, and GtkBuilder for a type it
  // finds by name.
  webview::DeferredWebViewPlatform engine(
      [preflight, engineOptions] { return webview::webkit::loadPlatform(preflight, engineOptions); },
      std::string(webview::webkit::kWebKitMissingMessage));
  webview::setWebViewPlatform(&engine);

  auto start = std::make_shared<EngineStart>(engine);
  gtk::AppOptions options;
  options.applicationId = clientOptions.applicationId;
  options.root = std::make_shared<app::DedurudAzu>();
  options.iconWhenAsked = true;
  options.onFirstFrame = [start, startSandboxCheck, &clientOptions](GtkWindow* window) {
    if (clientOptions.onFirstFrame) clientOptions.onFirstFrame(window);
    start->firstFrameShown(window);
    startSandboxCheck();
  };
  const int status = gtk::runApplication(options);
  webview::setWebViewPlatform(nullptr);
  return status;
}

}  // namespace vd
