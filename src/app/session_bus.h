// The session bus address the client was started with, checked once before
// anything reads it. An address left over from another login (after su, or
// from a session that has ended) names a socket that is not there. GLib then
// runs the application on its own, as it does without a bus, but the engine
// gives its sandboxed web process a proxy of that bus, and when the proxy
// cannot reach it the engine ends the whole client a few seconds after the
// window appeared. Such an address is treated as no bus at all.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <string_view>

namespace vd::app {

// True when every address in the D-Bus address list `address` is a unix
// socket path for which `socketExists` says no: nothing could ever answer.
// Any other kind of address (abstract sockets, tcp, a launcher) is left to
// the bus library, which knows how to use it.
bool namesOnlyMissingSockets(std::string_view address, const std::function<bool(const std::string&)>& socketExists);

// Removes DBUS_SESSION_BUS_ADDRESS from the environment when it names only
// missing sockets, and says so on `console` in one line. Call it first in
// main, while the process has only one thread.
void forgetStaleSessionBus(std::ostream& console);

}  // namespace vd::app
