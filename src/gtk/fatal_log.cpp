#include "gtk/fatal_log.h"

#include <glib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace vd::gtk {

namespace {

const char* field(const GLogField* fields, gsize count, const char* key) {
  for (gsize i = 0; i < count; ++i) {
    if (std::strcmp(fields[i].key, key) == 0 && fields[i].length < 0) return static_cast<const char*>(fields[i].value);
  }
  return nullptr;
}

GLogWriterOutput writeLog(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer) {
  if (!(level & G_LOG_LEVEL_ERROR)) return g_log_writer_default(level, fields, count, nullptr);
  const char* message = field(fields, count, "MESSAGE");
  const char* domain = field(fields, count, "GLIB_DOMAIN");
  // Helper launches fail with this wording in WebKitGTK; say what it means.
  const bool helper = message && (std::strstr(message, "auxiliary process") || std::strstr(message, "dbus-proxy") ||
                                  std::strstr(message, "bwrap") || std::strstr(message, "sandbox"));
  // One line, whatever happened: whoever reads a log or a terminal finds
  // the cause and what to do about it together.
  std::fprintf(stderr, "velorin-duvoru: %s %s: %s%s\n",
               helper ? "the web engine could not start its helper processes, and ended the client"
                      : "a fatal error in the web engine or the toolkit ended the client",
               domain ? domain : "(no domain)", message ? message : "(no message)",
               helper ? " (check that WebKitGTK is completely installed and that its sandbox, bubblewrap, can run "
                        "on this system)"
                      : "");
  std::fflush(stderr);
  // No return to g_error(), which would raise SIGTRAP; nothing of the process
  // is safe to run any more, so no atexit handlers either.
  _exit(kFatalEngineExitCode);
}

}  // namespace

void installFatalLogGuard() { g_log_set_writer_func(writeLog, nullptr, nullptr); }

}  // namespace vd::gtk
