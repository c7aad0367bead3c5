// Entry point: register the platform services, load the web engine, then
// start the toolkit with the root of the window. The client takes no command
// line and reads no file of its own.
#include <iostream>
#include <memory>

#include "app/dedurud_azu.h"
#include "app/platform_services.h"
#include "gtk/application.h"
#include "webview/controller.h"
#include "webview/webkit/loader.h"

int main() {
  vd::app::registerPlatformServices(vd::app::platformServiceRegistrations(), std::cerr);

  // A missing engine is not fatal here: the workspace asks for its version
  // and shows the runtime-missing card.
  const std::unique_ptr<vd::webview::WebViewPlatform> engine = vd::webview::webkit::loadPlatform();
  vd::webview::setWebViewPlatform(engine.get());

  vd::gtk::AppOptions options;
  options.root = std::make_shared<vd::app::DedurudAzu>();
  const int status = vd::gtk::runApplication(options);
  vd::webview::setWebViewPlatform(nullptr);
  return status;
}
