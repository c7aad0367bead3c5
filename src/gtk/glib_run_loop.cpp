#include "gtk/glib_run_loop.h"

#include <glib.h>

#include <utility>

namespace vd::gtk {

GlibRunLoop::GlibRunLoop() = default;

GlibRunLoop::~GlibRunLoop() {
  if (source_ != 0) g_source_remove(source_);
}

void GlibRunLoop::post(std::function<void()> work) {
  queue_.push_back(std::move(work));
  if (source_ == 0) source_ = g_idle_add_full(G_PRIORITY_DEFAULT, &GlibRunLoop::dispatch, this, nullptr);
}

int GlibRunLoop::dispatch(void* data) {
  auto* self = static_cast<GlibRunLoop*>(data);
  // This turn runs what was queued when it began.
  std::deque<std::function<void()>> batch;
  batch.swap(self->queue_);
  while (!batch.empty()) {
    auto work = std::move(batch.front());
    batch.pop_front();
    work();
  }
  if (!self->queue_.empty()) return G_SOURCE_CONTINUE;
  self->source_ = 0;
  return G_SOURCE_REMOVE;
}

}  // namespace vd::gtk
