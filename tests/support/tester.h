// Headless tester: mounts screens on a manual run loop, keeps the expanded
// tree and lets a test read it and act on it as a user would.
//
// Input follows the window's rules: while a dialog is open only the topmost
// dialog takes input, so press() looks only inside it.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "async/run_loop.h"
#include "ui/node.h"
#include "ui/screen.h"

namespace vd::testing {

class Tester final : public ui::Renderer {
 public:
  Tester();
  ~Tester() override;

  void mount(std::shared_ptr<const ui::Screen> root, std::shared_ptr<const ui::Theme> theme = nullptr);
  // Removes the screen for good, as closing the window does.
  void unmount();
  bool mounted() const noexcept { return mounted_; }

  // Runs queued work (redraws, deferred callbacks) until idle.
  void pump();

  const ui::Node& tree() const;
  std::size_t renderCount() const noexcept { return renders_; }
  async::ManualRunLoop& loop() noexcept { return loop_; }
  ui::Host& host() noexcept { return *host_; }

  // Searches the window's content (not the dialogs).
  std::vector<const ui::Node*> findAll(ui::NodeKind kind) const;
  const ui::Node* find(ui::NodeKind kind) const;
  const ui::Node* findText(const std::string& text) const;     // Text nodes and button labels
  const ui::Node* findTooltip(const std::string& tooltip) const;  // SmallFab
  bool has(ui::NodeKind kind) const { return find(kind) != nullptr; }

  // Dialogs, bottom to top.
  std::size_t dialogCount() const;
  const ui::Node* topDialog() const;  // the AlertDialog of the top layer

  // Presses the button whose label or tooltip is `label`: inside the top
  // dialog when one is open, else in the content. Fails the test when there is
  // no such enabled control. Pumps afterwards.
  void press(const std::string& label);
  // A click on the top dialog's dimmed backdrop. Pumps afterwards.
  void tapBackdrop();

  // How many web view surfaces the window has created. A surface is created
  // when a WebViewSurface node appears where the previous tree had none.
  std::size_t surfaceCreations() const noexcept { return surfaceCreations_; }

  void render(const ui::Node& tree) override;
  // Keys handed to the window's shortcuts from outside its toolkit (a
  // page's engine), in order; `keyHandler` (none: no shortcut) answers
  // whether a shortcut took each, e.g. a host's renderer under test.
  bool offerKey(const ui::NativeKey& key) override;
  std::vector<ui::NativeKey> offeredKeys;
  std::function<bool(const ui::NativeKey&)> keyHandler;

 private:
  async::ManualRunLoop loop_;
  async::RunLoop* previousLoop_ = nullptr;
  std::unique_ptr<ui::Host> host_;
  ui::Node tree_;
  bool mounted_ = false;
  bool hadSurface_ = false;
  std::size_t renders_ = 0;
  std::size_t surfaceCreations_ = 0;
};

// Every node below `root`, depth first, including AppFrame's floating button.
void visit(const ui::Node& root, const std::function<void(const ui::Node&)>& fn);

}  // namespace vd::testing
