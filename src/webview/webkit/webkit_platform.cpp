// The engine module's entry point: the platform that the loader hands to main.
#include <webkit/webkit.h>

#include <memory>
#include <string>

#include "async/next_turn.h"
#include "webview/webkit/loader.h"
#include "webview/webkit/module_abi.h"
#include "webview/webkit/webkit_engine.h"

namespace vd::webview::webkit {

namespace {

class WebKitPlatform final : public EnginePlatform {
 public:
  WebKitPlatform(async::RunLoop& loop, const EngineOptions& options)
      : loop_(loop), session_(std::make_shared<EngineSession>(options)) {}

  async::Task<std::optional<std::string>> getRuntimeVersion() override {
    co_await async::nextTurn(loop_);
    co_return std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) + "." +
        std::to_string(webkit_get_micro_version());
  }

  std::shared_ptr<Engine> createEngine() override {
    // Creating an engine does nothing in WebKit yet; the session's network
    // session is made with the first view and shared by every later one.
    return std::make_shared<WebKitEngine>(session_, loop_);
  }

  std::string runtimeMissingMessage() const override { return std::string(kWebKitMissingMessage); }

 private:
  async::RunLoop& loop_;
  const std::shared_ptr<EngineSession> session_;
};

}  // namespace

}  // namespace vd::webview::webkit

extern "C" __attribute__((visibility("default"))) vd::webview::EnginePlatform* velorin_webkit_create_platform(
    int abi, vd::async::RunLoop* loop, const vd::webview::webkit::EngineOptions* options) {
  if (abi != VELORIN_WEBKIT_MODULE_ABI || !loop || !options) return nullptr;
  return new vd::webview::webkit::WebKitPlatform(*loop, *options);
}
