// The load tracker's timers on the GLib main loop, which WebKitGTK's signals
// also come from.
#pragma once

#include <glib.h>

#include <map>

#include "webview/load_tracker.h"

namespace vd::webview::webkit {

class GlibTimers final : public LoadTracker::Timers {
 public:
  GlibTimers() = default;
  ~GlibTimers() override;
  GlibTimers(const GlibTimers&) = delete;
  GlibTimers& operator=(const GlibTimers&) = delete;

  Id idle(std::function<void()> work) override;
  Id after(std::chrono::milliseconds delay, std::function<void()> work) override;
  void cancel(Id id) override;

 private:
  struct Entry;
  static gboolean run(gpointer entry);
  Id track(Entry* entry, guint source);

  std::map<Id, guint> sources_;
  Id next_ = 1;
};

}  // namespace vd::webview::webkit
