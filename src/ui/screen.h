// Screens, state objects and the host that expands them into a description
// tree for a renderer.
//
// A screen is an immutable value whose build() returns a description tree. A
// screen with changing data (a StatefulScreen) gets a state object from the
// host; the state object builds, and changes its fields only through
// setState(), which applies one step and schedules one redraw.
//
// The host matches screens between builds by position and type, so a rebuild
// that yields an equal screen keeps its state object. A redraw builds only
// what changed: a state object after one of its steps, and a screen whose
// parent built it anew; everything else keeps its last content.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "async/completer.h"
#include "async/run_loop.h"
#include "async/task.h"
#include "ui/node.h"
#include "ui/shortcut_keys.h"
#include "ui/theme.h"

namespace vd::ui {

class Host;
class StateBase;

// A screen's place in the window, handed to build().
class BuildContext {
 public:
  BuildContext(Host& host, const Theme* theme) : host_(&host), theme_(theme) {}
  // The theme of the application this place belongs to (a default theme
  // outside any application).
  const Theme& theme() const;
  Host& host() const noexcept { return *host_; }

 private:
  Host* host_;
  const Theme* theme_;
};

class Screen {
 public:
  virtual ~Screen() = default;
  // Reads only; never changes state.
  virtual Node build(BuildContext& context) const = 0;
};

class StatefulScreen : public Screen {
 public:
  virtual std::shared_ptr<StateBase> createState() const = 0;
  // Stateful screens are built by their state object.
  Node build(BuildContext& context) const final;
};

class StateBase : public std::enable_shared_from_this<StateBase> {
 public:
  virtual ~StateBase() = default;
  // True from the first attachment until the screen is removed.
  bool attached() const noexcept { return attached_; }

 protected:
  StateBase() = default;
  // First attachment. The first build follows.
  virtual void initState() {}
  // The screen was removed for good. Not attached any more.
  virtual void dispose() {}
  virtual Node build(BuildContext& context) = 0;

  // One step: runs `assignments`, then schedules one redraw. Does nothing
  // (the assignments do not run) once the state is no longer attached.
  void setState(const std::function<void()>& assignments);

  // The current screen object; valid for the state's whole life.
  const Screen& screenObject() const noexcept { return *screen_; }
  // The place in the window; valid while attached.
  BuildContext& context();

 private:
  friend class Host;
  std::shared_ptr<const Screen> screen_;
  Host* host_ = nullptr;
  std::optional<BuildContext> context_;
  bool attached_ = false;
  // A step has run since the last build.
  bool dirty_ = true;
};

template <typename S>
class State : public StateBase {
 protected:
  const S& screen() const noexcept { return static_cast<const S&>(screenObject()); }
};

// Receives every expanded tree. The root is an Application node whose
// children[0] is the home screen's content and children[1..] the open
// dialogs' ModalLayer nodes, bottom to top.
class Renderer {
 public:
  virtual ~Renderer() = default;
  virtual void render(const Node& tree) = 0;
  // A key that the window's toolkit never saw: true only when a shortcut
  // acted on it, as it would have on a key pressed in the window itself.
  virtual bool offerKey(const NativeKey& key) {
    static_cast<void>(key);
    return false;
  }
};

class Host {
 public:
  Host(async::RunLoop& loop, Renderer& renderer);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // Attaches `root`, builds it and renders at once.
  void mount(std::shared_ptr<const Screen> root);
  // The theme for a root that is not an application (tests mount single screens).
  void setFallbackTheme(std::shared_ptr<const Theme> theme);
  // Removes every screen for good: states are detached and disposed.
  void unmount();
  // Asks for one rebuild on the run loop; repeated calls before it runs merge.
  void scheduleRebuild();
  // Rebuilds now if a rebuild is scheduled (the run loop also does this).
  void flush();

  const Node& tree() const noexcept { return tree_; }
  std::size_t buildCount() const noexcept { return buildCount_; }

  // A key pressed in a page whose engine keeps the keyboard to itself,
  // handed to the renderer's shortcuts. True when one acted.
  bool offerKey(const NativeKey& key);

  // Modal layers; used by showDialog(). Returns an id for closeDialog().
  std::size_t openDialog(Node dialog, std::function<void()> onBackdrop);
  void closeDialog(std::size_t id);
  std::size_t openDialogCount() const noexcept;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  Node tree_;
  std::size_t buildCount_ = 0;
};

// Opens a modal dialog over the whole window, dimmed and dismissible. `build`
// gets a function that closes this dialog with a value. Completes with that
// value, or with no value when the backdrop (or Escape) dismisses it. Later
// dialogs stack on top; only the top one takes input.
namespace detail {
template <typename T>
async::Task<std::optional<T>> awaitDialog(async::Future<std::optional<T>> answer) {
  co_return co_await answer;
}
}  // namespace detail

// Not a coroutine itself: `build` runs and the dialog opens before this
// returns, so no temporary argument has to survive inside a coroutine frame
// (GCC 12 has mishandled lambdas passed that way).
template <typename T>
async::Task<std::optional<T>> showDialog(BuildContext& context,
                                  const std::function<Node(std::function<void(T)> close)>& build) {
  auto [future, completer] = async::makeCompleter<std::optional<T>>();
  auto shared = std::make_shared<async::Completer<std::optional<T>>>(std::move(completer));
  Host& host = context.host();
  auto id = std::make_shared<std::size_t>(0);
  auto close = [&host, shared, id](std::optional<T> value) {
    if (!shared->pending()) return;
    host.closeDialog(*id);
    shared->complete(std::move(value));
  };
  Node dialog = build([close](T value) { close(std::move(value)); });
  *id = host.openDialog(std::move(dialog), [close] { close(std::nullopt); });
  return detail::awaitDialog<T>(std::move(future));
}

}  // namespace vd::ui
