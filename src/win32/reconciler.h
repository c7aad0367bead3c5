// Matches each new tree against the elements of the last one, by position
// and node kind, as the GTK host's reconciler does: an element whose kind
// matches (and, for a web view surface, whose source is the same) keeps its
// place and its state, and takes the node's new values; only what is new is
// made, and only what is gone is dropped. Nothing here draws or decides
// who takes input: it keeps the tree the other rooms read.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>
#include "ui/node.h"
#include "ui/theme.h"
#include "win32/element.h"
#include "win32/find_bar.h"

namespace vd::win32 {

class Reconciler {
 public:
  // What a render tells as it goes, before anyone moves the keyboard: an
  // element made as the child `index` of a `parentKind` (innermost first),
  // and a find bar that opened or closed.
  struct Hooks {
    std::function<void(ui::NodeKind parentKind, std::size_t index, Element& made)> made;
    std::function<void(Element& bar, FindBar::Change change)> findBarChanged;
  };

  // The application node's title becomes `window`'s (none: no title).
  Reconciler(HWND window, Hooks hooks) : window_(window), hooks_(std::move(hooks)) {}
  Reconciler(const Reconciler&) = delete;
  Reconciler& operator=(const Reconciler&) = delete;

  // The theme every element's look is read from; the application node carries it.
  void applyTheme(const std::shared_ptr<const ui::Theme>& source);
  const ui::Theme& theme() const noexcept { return theme_; }

  void render(const ui::Node& tree);
  // Drops the whole tree.
  void clear();

  Element* root() const noexcept { return root_.get(); }
  // The element of `serial` in the tree now, or null.
  Element* find(std::uint64_t serial) const;
  // How many elements were made so far: reuse shows as no change.
  std::size_t createdCount() const noexcept { return createdCount_; }

 private:
  static bool matches(const Element& e, const ui::Node& n);
  std::unique_ptr<Element> create(const ui::Node& n);
  std::unique_ptr<Element> createChild(ui::NodeKind parentKind, std::size_t index, const ui::Node& n);
  void update(Element& e, const ui::Node& n);
  void updateFindBar(Element& e, const ui::Node& n);
  void reconcileChildren(Element& parent, const std::vector<ui::Node>& nodes);
  void reconcileFloating(Element& frame, const ui::Node* n);

  HWND window_;
  Hooks hooks_;
  ui::Theme theme_;
  std::shared_ptr<const ui::Theme> themeSource_;
  std::unique_ptr<Element> root_;
  std::unordered_map<std::uint64_t, Element*> bySerial_;
  std::size_t createdCount_ = 0;
  std::uint64_t nextSerial_ = 1;
};

}  // namespace vd::win32
