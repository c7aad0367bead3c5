/* The floor for start-up: an empty GTK 4 window, built like the client (same
 * toolkit, same machine). bench/run watches its first frame from outside, as
 * it watches the client's. With --quit-at-first-frame it prints the moment
 * GTK has painted its first frame and quits there, for the instruction
 * counts. */
#include <gtk/gtk.h>
#include <stdio.h>

static void on_after_paint(GdkFrameClock *clock, gpointer app) {
  g_signal_handlers_disconnect_by_func(clock, (gpointer)on_after_paint, app);
  /* The moment of the first frame on the monotonic clock, for bench/run. */
  printf("first-frame %" G_GINT64_FORMAT "\n", g_get_monotonic_time());
  fflush(stdout);
  g_application_quit(G_APPLICATION(app));
}

static void on_map(GtkWidget *window, gpointer app) {
  g_signal_connect(gtk_widget_get_frame_clock(window), "after-paint", G_CALLBACK(on_after_paint), app);
}

static gboolean quit_at_first_frame = FALSE;

static void on_activate(GtkApplication *app, gpointer unused) {
  (void)unused;
  GtkWidget *window = gtk_application_window_new(app);
  gtk_window_set_title(GTK_WINDOW(window), "Empty");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  if (quit_at_first_frame) g_signal_connect(window, "map", G_CALLBACK(on_map), app);
  gtk_window_present(GTK_WINDOW(window));
}

int main(int argc, char **argv) {
  quit_at_first_frame = argc == 2 && g_strcmp0(argv[1], "--quit-at-first-frame") == 0;
  GtkApplication *app = gtk_application_new("dev.velorin.EmptyWindow", G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app, "activate", G_CALLBACK(on_activate), NULL);
  char name[] = "empty-window";
  char *args[] = {name, NULL};
  int status = g_application_run(G_APPLICATION(app), 1, args);
  g_object_unref(app);
  return status;
}
