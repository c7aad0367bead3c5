// The client's start-up up to its first frame, the spinner, on the client's
// own path (the engine loading beside it). Exits once that frame is painted,
// and prints when that was, and how the UI thread spent the time until then.
#include <gio/gio.h>

#include <fstream>
#include <iostream>

#include "client.h"

int main() {
  vd::ClientOptions options;
  options.applicationId = "dev.velorin.StartupProbe";
  options.onFirstFrame = [](GtkWindow*) {
    // The moment of the first frame on the monotonic clock, for bench/run;
    // then the UI thread's time on a CPU and waiting for one (ns), from
    // which the bench tells a thread that was held up by a lock (neither)
    // from one that had no CPU.
    long long onCpu = 0, runnable = 0;
    std::ifstream("/proc/thread-self/schedstat") >> onCpu >> runnable;
    std::cout << "first-frame " << g_get_monotonic_time() << " " << onCpu << " " << runnable << std::endl;
    g_application_quit(g_application_get_default());
  };
  return vd::runClient(options);
}
