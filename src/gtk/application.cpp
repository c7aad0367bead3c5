#include "gtk/application.h"

#include <gtk/gtk.h>
#ifdef VELORIN_X11_CLASS
#include <X11/Xutil.h>
#include <gdk/x11/gdkx.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "gobj/ref.h"
#include "gtk/glib_run_loop.h"
#include "gtk/renderer.h"
#include "gtk/resources.h"

namespace vd::gtk {

namespace {

constexpr const char* kTitle = "Velorin Duvoru";

bool namesDarkVariant(const char* themeName) {
  if (!themeName) return false;
  std::string name(themeName);
  for (auto& c : name) c = static_cast<char>(g_ascii_tolower(c));
  return name.find("-dark") != std::string::npos || name.find(":dark") != std::string::npos;
}

void keepLight(GtkSettings* settings) {
  gboolean preferDark = FALSE;
  gchar* themeName = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &preferDark, "gtk-theme-name", &themeName, nullptr);
  const gobj::String ownedName(themeName);
  // Set only what is dark, so that the notification this causes finds
  // nothing left to change.
  if (preferDark) g_object_set(settings, "gtk-application-prefer-dark-theme", FALSE, nullptr);
  if (namesDarkVariant(ownedName.get())) g_object_set(settings, "gtk-theme-name", "Adwaita", nullptr);
}

void onSettingsChanged(GtkSettings* settings, GParamSpec*, gpointer) { keepLight(settings); }

struct Run {
  const AppOptions* options = nullptr;
  GlibRunLoop loop;
  GtkWindow* window = nullptr;
  std::unique_ptr<GtkRenderer> renderer;
  std::unique_ptr<ui::Host> host;
  bool firstFrameSeen = false;
};

void setWindowIcon(GtkWindow* window) {
  const char* current = gtk_window_get_icon_name(window);
  if (!current || std::string(current) != kAppIconName) gtk_window_set_icon_name(window, kAppIconName);
}

// An installed client has its icon in the theme at fixed sizes: PNGs, which
// GTK decodes itself; set by name, the window manager gets every size.
bool themeHasBitmapIcon(GdkDisplay* display) {
  const std::unique_ptr<int, gobj::Free> sizes(
      gtk_icon_theme_get_icon_sizes(gtk_icon_theme_get_for_display(display), kAppIconName));
  bool found = false;
  for (const int* size = sizes.get(); size && *size != 0; ++size) found = found || *size > 0;
  return found;
}

void onFirstPaint(GdkFrameClock* clock, gpointer data) {
  auto* run = static_cast<Run*>(data);
  g_signal_handlers_disconnect_by_func(clock, reinterpret_cast<gpointer>(onFirstPaint), data);
  if (run->firstFrameSeen) return;
  run->firstFrameSeen = true;
  if (run->options->onFirstFrame) run->options->onFirstFrame(run->window);
  // Not before the first frame: the icon theme loads on a thread of its own
  // from start-up on, and asking it anything waits for that load, which
  // held the spinner back by a few tens of milliseconds where another
  // thread was busy beside it. Installed, the icon is the theme's PNGs,
  // which GTK decodes itself. Not installed, the only icon is the
  // compiled-in SVG, whose loader the caller may want to wait for.
  if (!run->options->iconWhenAsked || themeHasBitmapIcon(gtk_widget_get_display(GTK_WIDGET(run->window)))) {
    setWindowIcon(run->window);
  }
}

void onMap(GtkWidget* widget, gpointer data) {
  if (GdkFrameClock* clock = gtk_widget_get_frame_clock(widget)) {
    g_signal_connect(clock, "after-paint", G_CALLBACK(onFirstPaint), data);
  }
}

gboolean onCloseRequest(GtkWindow*, gpointer data) {
  auto* run = static_cast<Run*>(data);
  // The screens go first, while their widgets still exist: the workspace
  // cancels its subscriptions and releases its web view.
  if (run->host) run->host->unmount();
  run->host.reset();
  run->renderer.reset();
  return FALSE;
}

// Docks and window managers match an X11 window to its desktop entry by
// WM_CLASS, which GTK derives from the program name; that name is the
// product title here, for screen readers. Set before the window is mapped,
// which is when window managers read it.
void onRealize(GtkWidget* widget, gpointer) {
#ifdef VELORIN_X11_CLASS
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(widget));
  if (!surface || !GDK_IS_X11_SURFACE(surface)) return;
  GtkApplication* app = gtk_window_get_application(GTK_WINDOW(widget));
  const char* id = app ? g_application_get_application_id(G_APPLICATION(app)) : nullptr;
  if (!id) return;
  std::string name(id);
  XClassHint hint{name.data(), name.data()};
  XSetClassHint(gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface)), gdk_x11_surface_get_xid(surface),
                &hint);
#else
  (void)widget;
#endif
}

void onStartup(GApplication*, gpointer) {
  gtk_widget_set_default_direction(GTK_TEXT_DIR_LTR);
  GtkSettings* settings = gtk_settings_get_default();
  forceLightTheme(settings);
  ensureResources();
  GdkDisplay* display = gdk_display_get_default();
  gtk_icon_theme_add_resource_path(gtk_icon_theme_get_for_display(display),
                                   (std::string(kResourcePrefix) + "/icons").c_str());
}

void onActivate(GApplication* app, gpointer data) {
  auto* run = static_cast<Run*>(data);
  if (run->window) {
    gtk_window_present(run->window);
    return;
  }
  GtkWidget* window = gtk_application_window_new(GTK_APPLICATION(app));
  run->window = GTK_WINDOW(window);
  // The title is the application node's: the renderer sets it on the first
  // render, which mount() below does before the window is shown. The icon
  // comes with the first frame (onFirstPaint).
  gtk_window_set_default_size(run->window, run->options->defaultWidth, run->options->defaultHeight);
  gtk_widget_set_size_request(window, 400, 480);
  g_signal_connect(window, "close-request", G_CALLBACK(onCloseRequest), run);
  g_signal_connect(window, "map", G_CALLBACK(onMap), run);
  g_signal_connect(window, "realize", G_CALLBACK(onRealize), nullptr);

  run->renderer = std::make_unique<GtkRenderer>(run->window);
  run->host = std::make_unique<ui::Host>(run->loop, *run->renderer);
  if (run->options->root) run->host->mount(run->options->root);
  gtk_window_present(run->window);
}

}  // namespace

void registerTemplateTypes() {
  g_type_ensure(GTK_TYPE_BOX);
  g_type_ensure(GTK_TYPE_IMAGE);
  g_type_ensure(GTK_TYPE_LABEL);
}

bool drawsWithCairo(GtkWindow* window) {
  GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(window));
  return renderer && GSK_IS_CAIRO_RENDERER(renderer);
}

namespace {

bool cairoRendererChosen() { return g_strcmp0(g_getenv("GSK_RENDERER"), "cairo") == 0; }

}  // namespace

void setWindowIconWhenIdle(GtkWindow* window) {
  g_idle_add_full(
      G_PRIORITY_LOW,
      [](gpointer data) -> gboolean {
        // The window may have closed meanwhile; the reference keeps the object.
        auto* w = static_cast<GtkWindow*>(data);
        if (gtk_widget_get_realized(GTK_WIDGET(w))) setWindowIcon(w);
        return G_SOURCE_REMOVE;
      },
      gobj::retain(window).release(), g_object_unref);
}

namespace {

// GTK's cairo renderer allocates a window-sized image for every frame that
// shows a change of the page, and the page's own image as large again. With
// glibc's defaults both are mapped fresh from the kernel and returned to it
// after the frame (the threshold glibc raises by itself still lets the heap
// give them back once two are free), so each such frame paid for about 2,000
// page faults and the zeroing of 8 MB at 1280 x 800: a quarter of its
// time here. Kept in the heap, the next frame reuses them. The memory is the
// frames' own; it stays only while the window is no bigger than the
// threshold covers (about 2,900 x 2,900). A user who tunes glibc's allocator
// keeps that tuning.
void keepFrameBuffersInHeap() {
#if defined(__GLIBC__)
  if (const char* tunables = g_getenv("GLIBC_TUNABLES"); tunables && std::strstr(tunables, "glibc.malloc.")) return;
  constexpr int kLargestFrameBuffer = 32 * 1024 * 1024;
  mallopt(M_MMAP_THRESHOLD, kLargestFrameBuffer);
  // glibc's own rule when it raises the threshold: twice as much may stay free.
  mallopt(M_TRIM_THRESHOLD, 2 * kLargestFrameBuffer);
#endif
}

}  // namespace

void drawWithCairo() {
  g_setenv("GSK_RENDERER", "cairo", FALSE);
  if (!cairoRendererChosen()) return;
  keepFrameBuffersInHeap();
  // GDK on X11 takes EGL at first only with a configuration whose visual has
  // alpha. Mesa's emulated EGL offers none on some X servers (Xvfb and its
  // kind), so GDK then sets up GLX as well, after EGL has loaded the driver:
  // an empty window's first frame came 7 % later there, and the engine's
  // process, which opens its own GDK display, pays the same again. The window
  // is opaque under the window manager's frame and GL only serves the engine,
  // so any EGL configuration does. On Wayland, GDK uses EGL anyway.
  g_setenv("GDK_DEBUG", "gl-egl", FALSE);
}

void prepareEnvironment() {
  g_setenv("LANGUAGE", "en_US", TRUE);
  // GTK_THEME=Name:dark would select the dark variant before any setting is read.
  if (const char* theme = g_getenv("GTK_THEME"); theme && namesDarkVariant(theme)) {
    std::string name(theme);
    const auto colon = name.find(':');
    if (colon != std::string::npos) name.erase(colon);
    if (namesDarkVariant(name.c_str())) name = "Adwaita";
    g_setenv("GTK_THEME", name.c_str(), TRUE);
  }
}

void forceLightTheme(GtkSettings* settings) {
  if (!settings) return;
  keepLight(settings);
  if (!g_signal_handler_find(settings, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                             reinterpret_cast<gpointer>(onSettingsChanged), nullptr)) {
    g_signal_connect(settings, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(onSettingsChanged), nullptr);
    g_signal_connect(settings, "notify::gtk-theme-name", G_CALLBACK(onSettingsChanged), nullptr);
  }
}

int runApplication(const AppOptions& options) {
  prepareEnvironment();
  Run run;
  run.options = &options;
  async::RunLoop* previous = nullptr;
  async::setCurrentRunLoop(&run.loop);

  // Screen readers name the application by the program name (GTK's
  // accessibility root reads it), so it is the product's, not the executable's.
  g_set_prgname(kTitle);
  g_set_application_name(kTitle);

  // One window per session: a second start hands its activation to the
  // running instance over the session bus (which raises its window) and
  // exits. Without a session bus GLib runs the instance on its own.
  const auto app = gobj::adopt(gtk_application_new(options.applicationId.c_str(), G_APPLICATION_DEFAULT_FLAGS));
  g_signal_connect(app.get(), "startup", G_CALLBACK(onStartup), &run);
  g_signal_connect(app.get(), "activate", G_CALLBACK(onActivate), &run);
  // No command line of our own: the toolkit sees only the program name.
  char programName[] = "velorin-duvoru";
  char* argv[] = {programName, nullptr};
  const int status = g_application_run(G_APPLICATION(app.get()), 1, argv);

  if (run.host) run.host->unmount();
  run.host.reset();
  run.renderer.reset();
  async::setCurrentRunLoop(previous);
  return status;
}

}  // namespace vd::gtk
