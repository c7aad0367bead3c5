/*
 * Polls the toplevel windows and writes their mapped widgets as JSON whenever the text differs
 * from the last dump. startUiDumpFromEnvironment sets the paths and starts a repeating timer; poll
 * hooks each realised window's frame clock once, so dump then runs both after paints and on the
 * timer. dump builds the whole text in memory, with describe recursing through each window, and
 * compares it with gLast before touching a file. The state is in plain globals, so all of it has
 * to run on the main loop's thread.
 */
#include "gtk/testing/ui_dump.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "gobj/owned.h"
#include "gobj/ref.h"

namespace vd::gtk::testing {

namespace {

std::string gPath;
std::string gLast;
FILE* gLog = nullptr;

// Null is written as an empty string, so callers can pass the results of getters straight in.
void appendJsonString(std::string& out, const char* text) {
  out += '"';
  for (const char* p = text ? text : ""; *p; ++p) {
    // Unsigned, because bytes of 0x80 and above would be negative in a signed char and pass the
    // control-character test below.
    const auto ch = static_cast<unsigned char>(*p);
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += static_cast<char>(ch);
    } else if (ch < 0x20) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04x", ch);
      out += buffer;
    } else {
      out += static_cast<char>(ch);
    }
  }
  out += '"';
}

// Writes a flat list, parent before children. first is shared by the whole recursion and places
// the commas; dx and dy shift the bounds from the window widget to its surface. An unmapped widget
// ends the walk of its subtree.
void describe(GtkWidget* widget, GtkWidget* root, double dx, double dy, std::string& out, bool& first) {
  if (!gtk_widget_get_mapped(widget)) return;
  graphene_rect_t bounds;
  if (gtk_widget_compute_bounds(widget, root, &bounds)) {
    out += first ? "" : ",";
    first = false;
    out += "{\"type\":";
    appendJsonString(out, G_OBJECT_TYPE_NAME(widget));
    out += ",\"css\":";
    appendJsonString(out, gtk_widget_get_css_name(widget));
    out += ",\"classes\":[";
    const vd::gobj::Owned<char*, g_strfreev> classes(gtk_widget_get_css_classes(widget));
    for (char** c = classes.get(); c && *c; ++c) {
      if (c != classes.get()) out += ',';
      appendJsonString(out, *c);
    }
    out += "],\"text\":";
    if (GTK_IS_LABEL(widget)) {
      appendJsonString(out, gtk_label_get_text(GTK_LABEL(widget)));
    } else if (GTK_IS_BUTTON(widget)) {
      // Null when the button has a child of its own instead of a label; a label inside that child
      // gets its own entry.
      appendJsonString(out, gtk_button_get_label(GTK_BUTTON(widget)));
    } else if (GTK_IS_EDITABLE(widget)) {
      appendJsonString(out, gtk_editable_get_text(GTK_EDITABLE(widget)));
    } else {
      appendJsonString(out, "");
    }
    out += ",\"tooltip\":";
    appendJsonString(out, gtk_widget_get_tooltip_text(widget));
    char numbers[160];
    std::snprintf(numbers, sizeof numbers, ",\"x\":%.1f,\"y\":%.1f,\"w\":%.1f,\"h\":%.1f,\"focus\":%s}",
                  static_cast<double>(bounds.origin.x) + dx, static_cast<double>(bounds.origin.y) + dy,
                  static_cast<double>(bounds.size.width), static_cast<double>(bounds.size.height),
                  gtk_widget_has_focus(widget) ? "true" : "false");
    out += numbers;
  }
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child)) {
    describe(child, root, dx, dy, out, first);
  }
}

void dump() {
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "{\"t\":%.3f,\"windows\":[",
                static_cast<double>(g_get_monotonic_time()) / G_USEC_PER_SEC);
  std::string out = "{\"windows\":[";
  GListModel* windows = gtk_window_get_toplevels();
  bool firstWindow = true;
  for (guint i = 0; i < g_list_model_get_n_items(windows); ++i) {
    const auto owned = vd::gobj::adopt(GTK_WIDGET(g_list_model_get_item(windows, i)));
    GtkWidget* window = owned.get();
    if (gtk_widget_get_mapped(window)) {
      double dx = 0;
      double dy = 0;
      // Client-side decorations put the window widget inside a larger surface.
      gtk_native_get_surface_transform(GTK_NATIVE(window), &dx, &dy);
      out += firstWindow ? "" : ",";
      firstWindow = false;
      out += "{\"title\":";
      appendJsonString(out, gtk_window_get_title(GTK_WINDOW(window)));
      char size[96];
      std::snprintf(size, sizeof size, ",\"width\":%d,\"height\":%d,\"widgets\":[", gtk_widget_get_width(window),
                    gtk_widget_get_height(window));
      out += size;
      bool first = true;
      describe(window, window, dx, dy, out, first);
      out += "]}";
    }
  }
  out += "]}\n";
  // The time stamp is kept out of this text, or no two dumps would be equal.
  if (out == gLast) return;
  // Written beside the target and renamed over it, so that a reader does not open a half-written
  // file.
  const std::string temporary = gPath + ".tmp";
  if (FILE* f = std::fopen(temporary.c_str(), "w")) {
    std::fwrite(out.data(), 1, out.size(), f);
    std::fclose(f);
    std::rename(temporary.c_str(), gPath.c_str());
  }
  // Every state in order, so a test can see short ones (the spinner, the
  // bar) that a look at the current file could miss.
  if (gLog) {
    std::fputs(stamp, gLog);
    // Skips the 12 characters {"windows":[ because the stamp already ends by opening that list,
    // after its own t field.
    std::fwrite(out.data() + 12, 1, out.size() - 12, gLog);
    std::fflush(gLog);
  }
  gLast = std::move(out);
}

void afterPaint(GdkFrameClock*, gpointer) { dump(); }

// New windows get a hook on their frame clock, so that each painted frame
// is looked at; the timer catches the rest.
gboolean poll(gpointer) {
  GListModel* windows = gtk_window_get_toplevels();
  for (guint i = 0; i < g_list_model_get_n_items(windows); ++i) {
    const auto owned = vd::gobj::adopt(GTK_WIDGET(g_list_model_get_item(windows, i)));
    GtkWidget* window = owned.get();
    GdkFrameClock* clock = gtk_widget_get_realized(window) ? gtk_widget_get_frame_clock(window) : nullptr;
    // The mark on the clock keeps the 100 ms timer from connecting the handler again on each
    // round.
    if (clock && !g_object_get_data(G_OBJECT(clock), "vd-ui-dump")) {
      g_object_set_data(G_OBJECT(clock), "vd-ui-dump", GINT_TO_POINTER(1));
      g_signal_connect(clock, "after-paint", G_CALLBACK(afterPaint), nullptr);
    }
  }
  dump();
  return G_SOURCE_CONTINUE;
}

}  // namespace

void startUiDumpFromEnvironment() {
  const char* path = std::getenv("VELORIN_TEST_UI_DUMP");
  if (!path || !*path || !gPath.empty()) return;
  gPath = path;
  gLog = std::fopen((gPath + ".log").c_str(), "a");
  g_timeout_add(100, poll, nullptr);
}

}  // namespace vd::gtk::testing
