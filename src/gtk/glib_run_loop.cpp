#include "gtk/glib_run_loop.h"

#include <glib.h>

namespace vd::gtk {

GlibRunLoop::~GlibRunLoop() {
  if (source_ != 0) g_source_remove(source_);
}

bool GlibRunLoop::requestTurn() {
  source_ = g_idle_add_full(G_PRIORITY_DEFAULT, &GlibRunLoop::dispatch, this, nullptr);
  return true;
}

int GlibRunLoop::dispatch(void* data) {
  auto* self = static_cast<GlibRunLoop*>(data);
  // This source ends with its turn; work posted meanwhile asks for another.
  self->source_ = 0;
  self->runBatch();
  return G_SOURCE_REMOVE;
}

}  // namespace vd::gtk
