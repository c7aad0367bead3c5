// A real GTK window with the renderer, under Xvfb, and ways to read back what
// it shows: pixels of the window's own rendering, saved as PNG in the build
// folder so that a person can look at them too.
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "async/run_loop.h"
#include "gtk/offscreen.h"
#include "gtk/renderer.h"
#include "support/look_workspace.h"
#include "ui/screen.h"

namespace vd::testing {

using Argb = std::uint32_t;

// A still picture of the window: ARGB pixels, opaque where the window paints.
class Picture {
 public:
  Picture() = default;
  explicit Picture(GdkTexture* texture);
  int width() const noexcept { return width_; }
  int height() const noexcept { return height_; }
  bool empty() const noexcept { return pixels_.empty(); }
  Argb at(int x, int y) const { return pixels_[static_cast<std::size_t>(y * width_ + x)]; }
  // The first and last x on row y whose pixel matches `pred`; {-1, -1} when none.
  template <typename Pred>
  std::pair<int, int> span(int y, Pred pred) const {
    int first = -1, last = -1;
    for (int x = 0; x < width_; ++x) {
      if (pred(at(x, y))) {
        if (first < 0) first = x;
        last = x;
      }
    }
    return {first, last};
  }
  int count(int x0, int y0, int x1, int y1, Argb color, int tolerance = 0) const;

 private:
  int width_ = 0, height_ = 0;
  std::vector<Argb> pixels_;
};

bool near(Argb a, Argb b, int tolerance);
std::string hex(Argb c);
// Red, green and blue summed: a rough brightness.
int brightness(Argb c);

// One top-level window of a fixed size with a renderer and a host on a
// manual run loop, so that a test decides when rebuilds happen.
class GtkWindowFixture {
 public:
  GtkWindowFixture(int width, int height);
  ~GtkWindowFixture();
  GtkWindowFixture(const GtkWindowFixture&) = delete;
  GtkWindowFixture& operator=(const GtkWindowFixture&) = delete;

  void mount(std::shared_ptr<const ui::Screen> root);
  // Runs queued screen work, then lets GTK lay out and paint one frame.
  void settle();
  // The window as drawn now; also saved as <build>/gtk-screenshots/<name>.png.
  Picture shoot(const std::string& name);

  GtkWindow* window() const noexcept { return window_; }
  gtk::GtkRenderer& renderer() noexcept { return *renderer_; }
  ui::Host& host() noexcept { return *host_; }
  async::ManualRunLoop& loop() noexcept { return loop_; }

 private:
  async::ManualRunLoop loop_;
  async::RunLoop* previousLoop_ = nullptr;
  GtkWindow* window_ = nullptr;
  std::unique_ptr<gtk::GtkRenderer> renderer_;
  std::unique_ptr<ui::Host> host_;
};

std::filesystem::path screenshotDir();

// The workspace in a window of this fixture, for the look tests: the
// animations stand still half a second in, so that a picture of a spinner
// or a bar is the same on every run.
class GtkWorkspace final : public LookWorkspace {
 public:
  GtkWindowFixture win;

  GtkWorkspace(int width, int height);
  // A window of the look's size, with the workspace in its state.
  explicit GtkWorkspace(const Look& look);
  ~GtkWorkspace();

  // The look's picture, kept under its name.
  Picture shoot() { return win.shoot(look_->name); }
  // The first widget of the CSS class `cls` in the window.
  GtkWidget* find(const char* cls) { return gtk::findByClass(win.renderer().rootWidget(), cls); }

 private:
  void show(std::shared_ptr<const ui::Screen> root) override { win.mount(std::move(root)); }
  void settle() override { win.settle(); }

  const Look* look_ = nullptr;
};

// Real pointer and key input through the X server (xdotool), relative to the
// window: it goes through GTK's own picking, as a user's click does.
void clickAt(GtkWindow* window, int x, int y);
void pressKey(GtkWindow* window, const char* key);

}  // namespace vd::testing
