#include "webview/webkit/glib_timers.h"

#include <utility>

namespace vd::webview::webkit {

namespace {

// After the engine's own work on the main loop (it hands on what its other
// processes sent at G_PRIORITY_HIGH_IDLE, its timers 10 lower), so that
// whatever it has queued is delivered first; but above GDK's frames
// (G_PRIORITY_HIGH_IDLE + 20). At G_PRIORITY_DEFAULT_IDLE it waited for a
// turn with no frame due, which never comes while frames take longer than
// the display's refresh: on a slow machine, or under a page that animates,
// a finished load kept its progress bar.
constexpr int kIdlePriority = G_PRIORITY_HIGH_IDLE + 15;

}  // namespace

struct GlibTimers::Entry {
  GlibTimers* owner = nullptr;
  Id id = 0;
  std::function<void()> work;
};

GlibTimers::~GlibTimers() {
  for (auto& [id, source] : std::exchange(sources_, {})) g_source_remove(source);
}

gboolean GlibTimers::run(gpointer data) {
  auto* entry = static_cast<Entry*>(data);
  // Gone from the table before it runs: the work may set a new timer, or
  // cancel its own, which must then not remove this source again.
  entry->owner->sources_.erase(entry->id);
  entry->work();
  return G_SOURCE_REMOVE;
}

GlibTimers::Id GlibTimers::track(Entry* entry, guint source) {
  sources_.emplace(entry->id, source);
  return entry->id;
}

GlibTimers::Id GlibTimers::idle(std::function<void()> work) {
  auto* entry = new Entry{this, next_++, std::move(work)};
  const guint source =
      g_idle_add_full(kIdlePriority, run, entry, [](gpointer data) { delete static_cast<Entry*>(data); });
  return track(entry, source);
}

GlibTimers::Id GlibTimers::after(std::chrono::milliseconds delay, std::function<void()> work) {
  auto* entry = new Entry{this, next_++, std::move(work)};
  const GDestroyNotify destroy = [](gpointer data) { delete static_cast<Entry*>(data); };
  const auto ms = delay.count() < 0 ? 0 : delay.count();
  // Whole seconds go on the coarse clock, which wakes the process less often;
  // a second early or late does not matter to a watchdog.
  const guint source = ms >= 1000 && ms % 1000 == 0
                           ? g_timeout_add_seconds_full(G_PRIORITY_DEFAULT, static_cast<guint>(ms / 1000), run, entry,
                                                        destroy)
                           : g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(ms), run, entry, destroy);
  return track(entry, source);
}

void GlibTimers::cancel(Id id) {
  auto it = sources_.find(id);
  if (it == sources_.end()) return;
  const guint source = it->second;
  sources_.erase(it);
  g_source_remove(source);
}

}  // namespace vd::webview::webkit
