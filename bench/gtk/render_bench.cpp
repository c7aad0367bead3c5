// How long the window takes to realise a state change of the workspace: the
// renderer's reconciliation alone, and with GTK's layout and paint of the
// next frame. Trees come from the real workspace on a scripted web view.
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <memory>
#include <optional>

#include "app/dedurud_azu.h"
#include "async/run_loop.h"
#include "gtk/application.h"
#include "gtk/offscreen.h"
#include "gtk/renderer.h"
#include "gtk/widgets/animation.h"
#include "support/scripted_webview.h"
#include "ui/screen.h"

namespace {

using vd::testing::CallKind;
using vd::testing::ScriptedWebView;

struct Recorder final : vd::ui::Renderer {
  void render(const vd::ui::Node& tree) override { last = tree; }
  vd::ui::Node last;
};

// The workspace's trees for: page loading, page alone, page with the panel.
struct Trees {
  vd::ui::Node loading, idle, panel;
};

Trees captureTrees(ScriptedWebView& web) {
  vd::async::ManualRunLoop loop;
  vd::async::setCurrentRunLoop(&loop);
  Recorder recorder;
  vd::ui::Host host(loop, recorder);
  web.setAutoComplete(true);
  host.mount(std::make_shared<const vd::app::DedurudAzu>());
  loop.runUntilIdle();
  Trees t;
  t.loading = recorder.last;
  web.controller(0).raiseLoadingState(vd::webview::LoadingState::navigationCompleted);
  loop.runUntilIdle();
  t.idle = recorder.last;
  web.controller(0).raiseLoadError(vd::webview::WebErrorStatus::cannotConnect);
  loop.runUntilIdle();
  t.panel = recorder.last;
  host.unmount();
  loop.runUntilIdle();
  vd::async::setCurrentRunLoop(nullptr);
  return t;
}

struct Window {
  GtkWindow* window = GTK_WINDOW(g_object_ref_sink(gtk_window_new()));
  std::unique_ptr<vd::gtk::GtkRenderer> renderer;
  Window() {
    gtk_window_set_default_size(window, 1280, 800);
    renderer = std::make_unique<vd::gtk::GtkRenderer>(window);
  }
  ~Window() {
    renderer.reset();
    gtk_window_destroy(window);
    g_object_unref(window);
  }
};

ScriptedWebView& web() {
  static ScriptedWebView instance;
  return instance;
}

const Trees& trees() {
  static const Trees t = [] {
    vd::webview::setWebViewPlatform(&web());
    return captureTrees(web());
  }();
  return t;
}

void toggle(benchmark::State& state, const vd::ui::Node& a, const vd::ui::Node& b, bool withFrame) {
  Window w;
  w.renderer->render(a);
  gtk_window_present(w.window);
  vd::gtk::waitForFrame(w.window);
  bool flip = false;
  for (auto _ : state) {
    flip = !flip;
    w.renderer->render(flip ? b : a);
    if (withFrame) vd::gtk::waitForFrame(w.window);
  }
}

void BM_BarToggle_Reconcile(benchmark::State& state) { toggle(state, trees().loading, trees().idle, false); }
void BM_PanelToggle_Reconcile(benchmark::State& state) { toggle(state, trees().idle, trees().panel, false); }
void BM_BarToggle_NextFrame(benchmark::State& state) { toggle(state, trees().loading, trees().idle, true); }
void BM_PanelToggle_NextFrame(benchmark::State& state) { toggle(state, trees().idle, trees().panel, true); }

BENCHMARK(BM_BarToggle_Reconcile)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PanelToggle_Reconcile)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BarToggle_NextFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PanelToggle_NextFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  vd::gtk::prepareEnvironment();
  if (!gtk_init_check()) {
    std::fprintf(stderr, "gtk_bench: no display; run under xvfb-run\n");
    return 1;
  }
  // Still pictures: the frame figures measure layout and paint, not the
  // indicators' animation.
  vd::gtk::setFrozenAnimationTime(0.5);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
