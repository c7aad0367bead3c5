// The one entry point of the private engine module (velorin-webkit.so),
// shared by the module and its loader. No WebKit types: the loader is linked
// into the executable, which must start even when WebKitGTK is absent.
#pragma once

namespace vd::async {
class RunLoop;
}
namespace vd::webview {
class EnginePlatform;
}

namespace vd::webview::webkit {
// How the executable wants pages shown, decided before the engine loads.
struct EngineOptions {
  // Off where the engine paints on the CPU at the client's choice (a machine
  // without a GPU): pages are then shown without the engine's compositor.
  bool compositing = true;
};
}  // namespace vd::webview::webkit

// Bumped whenever the module and the executable must be rebuilt together, so
// that a stale module beside a newer executable is refused, not misused.
#define VELORIN_WEBKIT_MODULE_ABI 6
#define VELORIN_WEBKIT_MODULE_ENTRY "velorin_webkit_create_platform"

extern "C" {
// Returns a new platform owned by the caller, or null when `abi` differs from
// the module's own VELORIN_WEBKIT_MODULE_ABI. The module resumes every
// waiter on `loop`, the executable's UI run loop, which outlives the platform;
// it copies `options`, which may not be null.
using VelorinWebKitCreatePlatform = vd::webview::EnginePlatform* (*)(int abi, vd::async::RunLoop* loop,
                                                                     const vd::webview::webkit::EngineOptions* options);
}
