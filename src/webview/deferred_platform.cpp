/*
 * Hands out controllers and version queries before any engine exists, and makes them wait until
 * open() has loaded one. The platform, the coroutines and the controllers' engine sources share
 * one Loaded state, where each early caller parks a completer. open() fills in the platform first
 * and then completes them, so a resumed caller finds the result, which may be null.
 */
#include "webview/deferred_platform.h"

#include <utility>

#include "async/platform_error.h"

namespace vd::webview {

namespace {

using Loaded = DeferredWebViewPlatform::Loaded;

async::Task<void> whenOpen(std::shared_ptr<Loaded> loaded) {
  if (loaded->opened) co_return;
  auto [future, completer] = async::makeCompleter<void>();
  loaded->waiting.push_back(std::move(completer));
  co_await future;
}

// A plain function, not a lambda coroutine: the source's closure may be
// gone before the window's first frame resumes it.
async::Task<std::shared_ptr<Engine>> engineWhenOpen(std::shared_ptr<Loaded> loaded, std::string missingMessage) {
  co_await whenOpen(loaded);
  // Both a load that gave no platform and a platform that gives no engine end in EngineMissing;
  // only the text differs.
  std::shared_ptr<Engine> engine = loaded->platform ? loaded->platform->createEngine() : nullptr;
  if (!engine) {
    throw async::PlatformError("EngineMissing",
                               loaded->platform ? loaded->platform->runtimeMissingMessage() : missingMessage);
  }
  co_return engine;
}

}  // namespace

DeferredWebViewPlatform::DeferredWebViewPlatform(std::function<std::unique_ptr<EnginePlatform>()> load,
                                                 std::string missingMessage)
    : load_(std::move(load)), missingMessage_(std::move(missingMessage)) {}

DeferredWebViewPlatform::~DeferredWebViewPlatform() = default;

void DeferredWebViewPlatform::open() {
  if (loaded_->opened) return;
  loaded_->opened = true;
  loaded_->platform = load_();
  // The list is detached first, so nothing that a completion sets off can change the vector being
  // walked.
  auto waiting = std::exchange(loaded_->waiting, {});
  for (auto& waiter : waiting) waiter.complete();
}

async::Task<std::optional<std::string>> DeferredWebViewPlatform::getRuntimeVersion() {
  // The local copy keeps the state alive across the wait, even if this object is destroyed
  // meanwhile.
  auto loaded = loaded_;
  co_await whenOpen(loaded);
  if (!loaded->platform) co_return std::nullopt;
  co_return co_await loaded->platform->getRuntimeVersion();
}

std::shared_ptr<WebViewController> DeferredWebViewPlatform::createController() {
  // Captures copies rather than `this`, so a controller may outlive the platform.
  return WebViewController::create([loaded = loaded_, message = missingMessage_] {
    return engineWhenOpen(loaded, message);
  });
}

std::string DeferredWebViewPlatform::runtimeMissingMessage() const {
  if (loaded_->platform) return loaded_->platform->runtimeMissingMessage();
  return missingMessage_;
}

}  // namespace vd::webview
