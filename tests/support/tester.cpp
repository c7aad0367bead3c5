/*
 * Drives a ui::Host on a manual run loop and stands in as its renderer, so a test sees the tree a
 * window would draw. The host hands each tree to render(), which keeps a copy; the searches and
 * the press functions read that copy, with child 0 as the content and later children as dialog
 * layers. A press runs the node's callback, then pumps the loop so that queued redraws reach
 * render() before the test looks again. Node pointers from a search point into the copy, so they
 * must not be used after another render.
 */
#include "support/tester.h"

#include <gtest/gtest.h>


namespace vd::testing {

using ui::Node;
using ui::NodeKind;

// Visits the root first, then its children in order, and the floating node last, so a match among
// the children comes before one in the floating button.
void visit(const Node& root, const std::function<void(const Node&)>& fn) {
  fn(root);
  for (const auto& child : root.children) visit(child, fn);
  if (root.floating) visit(*root.floating, fn);
}

namespace {

bool isPressable(const Node& n) {
  switch (n.kind) {
    case NodeKind::FilledButton:
    case NodeKind::OutlinedButton:
    case NodeKind::TextButton:
    case NodeKind::SmallFab:
      return true;
    default:
      return false;
  }
}

const Node* findIn(const Node& root, const std::function<bool(const Node&)>& pred) {
  const Node* found = nullptr;
  visit(root, [&](const Node& n) {
    // visit() cannot stop early, so the first match is kept and the predicate is skipped for the
    // remaining nodes.
    if (!found && pred(n)) found = &n;
  });
  return found;
}

const Node* firstSurface(const Node& root) {
  return findIn(root, [](const Node& n) { return n.kind == NodeKind::WebViewSurface; });
}

}  // namespace

Tester::Tester() {
  host_ = std::make_unique<ui::Host>(loop_, *this);
  async::setCurrentRunLoop(&loop_);
}

Tester::~Tester() {
  // The host goes first, while the loop it refers to is still alive and current.
  host_.reset();
  // Let work that the teardown queued finish, so that frames waiting on it are freed.
  loop_.runUntilIdle();
  async::setCurrentRunLoop(nullptr);
}

void Tester::mount(std::shared_ptr<const ui::Screen> root, std::shared_ptr<const ui::Theme> theme) {
  if (theme) host_->setFallbackTheme(std::move(theme));
  mounted_ = true;
  host_->mount(std::move(root));
}

void Tester::unmount() {
  mounted_ = false;
  host_->unmount();
}

void Tester::pump() { loop_.runUntilIdle(); }

const Node& Tester::tree() const { return tree_; }

bool Tester::offerKey(const ui::NativeKey& key) {
  // Recorded before the handler is asked, so keys no shortcut takes are listed too.
  offeredKeys.push_back(key);
  return keyHandler && keyHandler(key);
}

void Tester::render(const Node& tree) {
  ++renders_;
  tree_ = tree;
  const Node* content = tree_.children.empty() ? nullptr : &tree_.children.front();
  const Node* surface = content ? firstSurface(*content) : nullptr;
  // Counts only the change from no surface to a surface: trees with, with, without, with give 2.
  if (surface && !hadSurface_) ++surfaceCreations_;
  hadSurface_ = surface != nullptr;
}

std::vector<const Node*> Tester::findAll(NodeKind kind) const {
  std::vector<const Node*> out;
  if (tree_.children.empty()) return out;
  visit(tree_.children.front(), [&](const Node& n) {
    if (n.kind == kind) out.push_back(&n);
  });
  return out;
}

const Node* Tester::find(NodeKind kind) const {
  auto all = findAll(kind);
  return all.empty() ? nullptr : all.front();
}

const Node* Tester::findText(const std::string& text) const {
  if (tree_.children.empty()) return nullptr;
  return findIn(tree_.children.front(), [&](const Node& n) {
    // A SmallFab's text is its tooltip, so findTooltip() looks for it instead.
    return (n.kind == NodeKind::Text || (isPressable(n) && n.kind != NodeKind::SmallFab)) && n.text == text;
  });
}

const Node* Tester::findTooltip(const std::string& tooltip) const {
  if (tree_.children.empty()) return nullptr;
  return findIn(tree_.children.front(), [&](const Node& n) { return n.kind == NodeKind::SmallFab && n.text == tooltip; });
}

// The content is not a dialog: 3 children mean 2 dialogs. The empty check keeps the unsigned
// subtraction from wrapping.
std::size_t Tester::dialogCount() const { return tree_.children.empty() ? 0 : tree_.children.size() - 1; }

const Node* Tester::topDialog() const {
  if (dialogCount() == 0) return nullptr;
  const Node& layer = tree_.children.back();
  return layer.children.empty() ? nullptr : &layer.children.front();
}

void Tester::press(const std::string& label) {
  const Node* scope = dialogCount() > 0 ? &tree_.children.back() : (tree_.children.empty() ? nullptr : &tree_.children.front());
  ASSERT_NE(scope, nullptr) << "nothing is shown";
  // The first match decides: if it is disabled, the press fails even when a later control has the
  // same label.
  const Node* button = findIn(*scope, [&](const Node& n) { return isPressable(n) && n.text == label; });
  ASSERT_NE(button, nullptr) << "no control labelled \"" << label << "\" takes input now";
  ASSERT_TRUE(button->onPressed) << "\"" << label << "\" is disabled";
  // Copy first: the press may close the dialog that owns the callback.
  auto action = button->onPressed;
  action();
  pump();
}

void Tester::tapBackdrop() {
  ASSERT_GT(dialogCount(), 0u) << "no dialog is open";
  // The layer node itself carries the backdrop's callback; the dialog is its first child.
  auto action = tree_.children.back().onPressed;
  ASSERT_TRUE(action);
  action();
  pump();
}

}  // namespace vd::testing
