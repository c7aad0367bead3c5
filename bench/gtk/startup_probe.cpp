// The client's start-up up to its first frame, the spinner: the real root
// and host on a web view that never answers, so the window stays at the
// spinner; exits once that frame is painted.
#include <gio/gio.h>

#include <memory>

#include "app/dedurud_azu.h"
#include "gtk/application.h"
#include "support/scripted_webview.h"
#include "webview/controller.h"

int main() {
  vd::testing::ScriptedWebView web;
  vd::webview::setWebViewPlatform(&web);
  vd::gtk::AppOptions options;
  options.root = std::make_shared<const vd::app::DedurudAzu>();
  options.applicationId = "dev.velorin.StartupProbe";
  options.onFirstFrame = [](GtkWindow*) { g_application_quit(g_application_get_default()); };
  return vd::gtk::runApplication(options);
}
