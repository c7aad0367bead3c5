/*
 * Drives the main loop until a window has painted, and reads a window's content back as a texture
 * or a PNG. waitForFrame iterates the default main context itself, so other sources of that
 * context are dispatched while it waits. renderWindow records the widget into a render node and
 * hands it to the window's renderer; saveWindowPng adds the encoding. A caller who wants a picture
 * needs a mapped window first, since renderWindow does not wait for one.
 */
#include "gtk/offscreen.h"

#include "gobj/owned.h"
#include "gobj/ref.h"

namespace vd::gtk {

namespace {

struct FrameWait {
  bool painted = false;
};

void onAfterPaint(GdkFrameClock*, gpointer data) { static_cast<FrameWait*>(data)->painted = true; }

gboolean onTimeout(gpointer data) {
  *static_cast<bool*>(data) = true;
  return G_SOURCE_REMOVE;
}

}  // namespace

bool waitForFrame(GtkWindow* window, int timeoutMs) {
  GtkWidget* widget = GTK_WIDGET(window);
  GdkFrameClock* clock = gtk_widget_get_frame_clock(widget);
  bool timedOut = false;
  const guint timer = g_timeout_add(static_cast<guint>(timeoutMs), onTimeout, &timedOut);
  // Not realised yet: wait until it is, so that there is a clock to follow.
  while (!clock && !timedOut) {
    g_main_context_iteration(nullptr, TRUE);
    clock = gtk_widget_get_frame_clock(widget);
  }
  FrameWait wait;
  gulong handler = 0;
  if (clock) {
    handler = g_signal_connect(clock, "after-paint", G_CALLBACK(onAfterPaint), &wait);
    gtk_widget_queue_draw(widget);
    while (!wait.painted && !timedOut) g_main_context_iteration(nullptr, TRUE);
    g_signal_handler_disconnect(clock, handler);
  }
  // After a timeout the source has removed itself through G_SOURCE_REMOVE; otherwise it must go
  // here, because it holds a pointer to timedOut on this stack frame.
  if (!timedOut) g_source_remove(timer);
  return wait.painted;
}

GdkTexture* renderWindow(GtkWindow* window) {
  GtkWidget* widget = GTK_WIDGET(window);
  if (!gtk_widget_get_mapped(widget)) return nullptr;
  GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(window));
  if (!renderer) return nullptr;
  const int width = gtk_widget_get_width(widget);
  const int height = gtk_widget_get_height(widget);
  if (width <= 0 || height <= 0) return nullptr;
  const auto paintable = gobj::adopt(gtk_widget_paintable_new(widget));
  GtkSnapshot* snapshot = gtk_snapshot_new();
  gdk_paintable_snapshot(paintable.get(), GDK_SNAPSHOT(snapshot), width, height);
  // Frees the snapshot as well; the node is null when nothing was drawn.
  const gobj::Owned<GskRenderNode, gsk_render_node_unref> node(gtk_snapshot_free_to_node(snapshot));
  if (!node) return nullptr;
  const graphene_rect_t viewport = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
  return gsk_renderer_render_texture(renderer, node.get(), &viewport);
}

bool saveWindowPng(GtkWindow* window, const std::string& path) {
  const auto texture = gobj::adopt(renderWindow(window));
  return texture && gdk_texture_save_to_png(texture.get(), path.c_str());
}

}  // namespace vd::gtk
