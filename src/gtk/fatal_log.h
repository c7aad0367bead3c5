// The last word before the engine or the toolkit ends the process. Both end
// it with g_error() on faults they cannot recover from (a helper process that
// dies at launch, a sandbox that cannot start), which raises SIGTRAP: the
// window vanishes and the shell reports a crash. This guard prints one line
// that says what happened and why, and exits with kFatalEngineExitCode.
#pragma once

namespace vd::gtk {

// EX_UNAVAILABLE: a service the client needs is not available.
inline constexpr int kFatalEngineExitCode = 69;

// Installs the guard as GLib's log writer; call it first in main, before
// anything logs. Other messages are written as GLib writes them.
void installFatalLogGuard();

}  // namespace vd::gtk
