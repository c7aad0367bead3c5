// The client's start-up, shared by main and the start-up benchmark, so that
// what the benchmark times is the path the client takes.
#pragma once

#include <functional>
#include <string>

typedef struct _GtkWindow GtkWindow;

namespace vd {

struct ClientOptions {
  std::string applicationId = "dev.velorin.Duvoru";
  // Benchmarks: runs right after the first frame, before anything else.
  std::function<void(GtkWindow*)> onFirstFrame;
};

// Registers the platform services, starts loading the engine and runs the
// window until it closes; returns the exit status.
int runClient(const ClientOptions& options = {});

}  // namespace vd
