// An engine that is loaded only once the window has shown its first frame.
//
// Loading a web engine maps and relocates tens of megabytes of libraries; done
// before the window exists it delays the spinner by as much. This platform
// stands in for the real one from the start: it hands out controllers at
// once (the workspace makes its controller together with its state), and
// loads the engine when open() says the first frame is on screen. The version
// query waits for that; a controller binds to a real one when it is
// initialised, and forwards calls, events and permission requests.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "async/completer.h"
#include "async/task.h"
#include "webview/controller.h"

namespace vd::webview {

class DeferredWebViewPlatform final : public WebViewPlatform {
 public:
  // `load` gives the real platform; it runs once, on the UI thread, after open().
  DeferredWebViewPlatform(std::function<std::unique_ptr<WebViewPlatform>()> load, std::string missingMessage);
  ~DeferredWebViewPlatform() override;

  // The window has shown its first frame: the engine may load now. Waiting
  // queries resume. Later calls do nothing.
  void open();

  async::Task<std::optional<std::string>> getRuntimeVersion() override;
  std::shared_ptr<WebViewController> createController() override;
  std::string runtimeMissingMessage() const override;

  // The real platform once loaded, for the stand-in controllers.
  struct Engine {
    std::unique_ptr<WebViewPlatform> platform;
    bool opened = false;
    std::vector<async::Completer<void>> waiting;
  };

 private:
  std::function<std::unique_ptr<WebViewPlatform>()> load_;
  std::string missingMessage_;
  std::shared_ptr<Engine> engine_ = std::make_shared<Engine>();
};

}  // namespace vd::webview
