// An engine that is loaded only once the window has shown its first frame.
//
// Loading a web engine maps and relocates tens of megabytes of libraries; done
// before the window exists it delays the spinner by as much. This platform
// stands in for the engine's from the start: it hands out controllers at
// once (the workspace makes its controller together with its state), and
// loads the engine when open() says the first frame is on screen. The version
// query waits for that; a controller is given its engine when it is first
// initialised, and its events and requests go straight to it from then on.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "async/completer.h"
#include "async/task.h"
#include "webview/controller.h"
#include "webview/engine.h"

namespace vd::webview {

class DeferredWebViewPlatform final : public WebViewPlatform {
 public:
  // `load` gives the engine's platform; it runs once, on the UI thread,
  // after open(). `missingMessage` stands for it when it gives none.
  DeferredWebViewPlatform(std::function<std::unique_ptr<EnginePlatform>()> load, std::string missingMessage);
  ~DeferredWebViewPlatform() override;

  // The window has shown its first frame: the engine may load now. Waiting
  // queries and start-ups resume. Later calls do nothing.
  void open();

  async::Task<std::optional<std::string>> getRuntimeVersion() override;
  std::shared_ptr<WebViewController> createController() override;
  std::string runtimeMissingMessage() const override;

  // The engine's platform once loaded, shared with the controllers' sources.
  struct Loaded {
    std::unique_ptr<EnginePlatform> platform;
    bool opened = false;
    std::vector<async::Completer<void>> waiting;
  };

 private:
  std::function<std::unique_ptr<EnginePlatform>()> load_;
  std::string missingMessage_;
  std::shared_ptr<Loaded> loaded_ = std::make_shared<Loaded>();
};

// A platform whose engine is there from the start, as on Windows.
class ReadyWebViewPlatform final : public WebViewPlatform {
 public:
  explicit ReadyWebViewPlatform(EnginePlatform& engine) : engine_(engine) {}
  async::Task<std::optional<std::string>> getRuntimeVersion() override { return engine_.getRuntimeVersion(); }
  std::shared_ptr<WebViewController> createController() override {
    return WebViewController::create(engine_.createEngine());
  }
  std::string runtimeMissingMessage() const override { return engine_.runtimeMissingMessage(); }

 private:
  EnginePlatform& engine_;
};

}  // namespace vd::webview
