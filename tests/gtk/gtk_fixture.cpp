#include "gtk_fixture.h"

#include <gdk/x11/gdkx.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "gtk/widgets/animation.h"

namespace vd::testing {

Picture::Picture(GdkTexture* texture) {
  if (!texture) return;
  width_ = gdk_texture_get_width(texture);
  height_ = gdk_texture_get_height(texture);
  pixels_.resize(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_));
  // Cairo's ARGB32: native-endian 0xAARRGGBB words, premultiplied; the
  // window paints opaque pixels, where that is the colour itself.
  gdk_texture_download(texture, reinterpret_cast<guchar*>(pixels_.data()), static_cast<gsize>(width_) * 4);
}

int Picture::count(int x0, int y0, int x1, int y1, Argb color, int tolerance) const {
  int n = 0;
  for (int y = std::max(0, y0); y < std::min(height_, y1); ++y) {
    for (int x = std::max(0, x0); x < std::min(width_, x1); ++x) n += near(at(x, y), color, tolerance) ? 1 : 0;
  }
  return n;
}

bool near(Argb a, Argb b, int tolerance) {
  for (int shift : {0, 8, 16, 24}) {
    const int ca = static_cast<int>((a >> shift) & 0xFF), cb = static_cast<int>((b >> shift) & 0xFF);
    if (std::abs(ca - cb) > tolerance) return false;
  }
  return true;
}

std::string hex(Argb c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", c);
  return buf;
}

int brightness(Argb c) {
  return static_cast<int>(((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF));
}

std::filesystem::path screenshotDir() {
  auto dir = std::filesystem::current_path() / "gtk-screenshots";
  std::filesystem::create_directories(dir);
  return dir;
}

GtkWorkspace::GtkWorkspace(int width, int height) : win(width, height) { gtk::setFrozenAnimationTime(0.5); }

GtkWorkspace::GtkWorkspace(const Look& look) : GtkWorkspace(look.width, look.height) {
  look_ = &look;
  look.reach(*this);
}

GtkWorkspace::~GtkWorkspace() { gtk::setFrozenAnimationTime(std::nullopt); }

GtkWindowFixture::GtkWindowFixture(int width, int height) {
  previousLoop_ = nullptr;
  async::setCurrentRunLoop(&loop_);
  window_ = GTK_WINDOW(g_object_ref_sink(gtk_window_new()));
  gtk_window_set_default_size(window_, width, height);
  renderer_ = std::make_unique<gtk::GtkRenderer>(window_);
  host_ = std::make_unique<ui::Host>(loop_, *renderer_);
}

GtkWindowFixture::~GtkWindowFixture() {
  host_->unmount();
  loop_.runUntilIdle();
  host_.reset();
  renderer_.reset();
  gtk_window_destroy(window_);
  g_object_unref(window_);
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  async::setCurrentRunLoop(previousLoop_);
}

void GtkWindowFixture::mount(std::shared_ptr<const ui::Screen> root) {
  host_->mount(std::move(root));
  gtk_window_present(window_);
  settle();
}

void GtkWindowFixture::settle() {
  loop_.runUntilIdle();
  ASSERT_TRUE(gtk::waitForFrame(window_)) << "the window painted no frame";
  loop_.runUntilIdle();
}

Picture GtkWindowFixture::shoot(const std::string& name) {
  GdkTexture* texture = gtk::renderWindow(window_);
  Picture picture(texture);
  if (texture) {
    gdk_texture_save_to_png(texture, (screenshotDir() / (name + ".png")).c_str());
    g_object_unref(texture);
  }
  return picture;
}

namespace {

void runXdotool(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  gint status = 0;
  GError* error = nullptr;
  if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr, &status,
                    &error)) {
    ADD_FAILURE() << "xdotool did not run: " << error->message;
    g_error_free(error);
    return;
  }
  EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr)) << "xdotool failed";
}

std::string windowId(GtkWindow* window) {
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  return std::to_string(gdk_x11_surface_get_xid(surface));
}

// Lets the X server deliver the input and GTK handle it.
void drain() {
  gdk_display_sync(gdk_display_get_default());
  for (int i = 0; i < 50; ++i) {
    g_usleep(2000);
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }
}

}  // namespace

void clickAt(GtkWindow* window, int x, int y) {
  runXdotool({"xdotool", "mousemove", "--window", windowId(window), std::to_string(x), std::to_string(y), "click", "1"});
  drain();
}

void pressKey(GtkWindow* window, const char* key) {
  runXdotool({"xdotool", "windowfocus", "--sync", windowId(window)});
  runXdotool({"xdotool", "key", "--clearmodifiers", key});
  drain();
}

}  // namespace vd::testing
