// The rules of the window's layers, the same on every host: which layers
// take input, which control takes the keyboard when a layer comes or goes.
// A host keeps a tree of its own elements beside the description tree
// (matched by position and kind); these rules read that tree and tell the
// host what to do, and each host only carries it out with its toolkit.
//
// - Only the top dialog takes input: under it nothing can be focused or
//   clicked, so Tab stays inside it.
// - An opaque layer over a whole stack (a panel's backdrop) hides what lies
//   beneath it from the keyboard, the pointer and screen readers.
// - A dialog, or a layer with controls, that appears takes the keyboard to
//   its first control; when the last dialog closes, the keyboard goes back
//   where it was; a keyboard left on nothing goes to the first Tab stop.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "ui/node.h"

namespace vd::ui {

// What the rules read of a host's element: its kind, its children and the
// background colour its node asked for (found by argument-dependent lookup
// as `layerBackground(element)`).
template <typename E>
concept LayeredElement = requires(const E& e) {
  { e.kind } -> std::convertible_to<NodeKind>;
  { e.children.size() } -> std::convertible_to<std::size_t>;
  { *e.children.front() } -> std::convertible_to<const E&>;
  { layerBackground(e) } -> std::convertible_to<Argb>;
};

// A Fill layer whose first child is an opaque coloured box.
template <LayeredElement E>
bool coversAll(const E& layer) {
  if (layer.kind != NodeKind::Fill || layer.children.empty()) return false;
  const E& inside = *layer.children.front();
  return inside.kind == NodeKind::ColoredBox && (layerBackground(inside) >> 24) == 0xFF;
}

// The lowest layer of a stack that can be seen: the topmost one that covers
// the whole stack, else the first. The layers below it are hidden.
template <LayeredElement E>
std::size_t firstShownLayer(const E& stack) {
  for (std::size_t i = stack.children.size(); i-- > 0;) {
    if (coversAll(*stack.children[i])) return i;
  }
  return 0;
}

// Kinds that inform or wait for the user to reach them: when one appears
// as a layer, the keyboard stays where the user was. The find bar takes
// the keyboard itself when it opens.
constexpr bool takesFocusWhenShown(NodeKind kind) noexcept {
  return kind != NodeKind::Snackbar && kind != NodeKind::FindBar && kind != NodeKind::LinkBubble;
}

// A node that appeared at `index` among the children of a `parentKind`:
// whether it is a layer over others that brings the keyboard to its first
// control.
constexpr bool isFocusTakingLayer(NodeKind parentKind, std::size_t index, NodeKind kind) noexcept {
  return parentKind == NodeKind::Stack && index > 0 && takesFocusWhenShown(kind);
}

// The window's root split into what it shows: the content (the home
// screen's, children[0] of an Application) and the open dialogs' layers,
// bottom first. A root that is not an Application is all content.
template <typename E>
struct WindowLayers {
  E* content = nullptr;
  std::vector<E*> dialogs;

  // The dialog that takes input, or null while none is open.
  E* topDialog() const noexcept { return dialogs.empty() ? nullptr : dialogs.back(); }
  // Where Tab walks and where the keyboard may be.
  E* focusScope() const noexcept { return dialogs.empty() ? content : dialogs.back(); }
};

template <LayeredElement E>
WindowLayers<E> windowLayers(E* root) {
  WindowLayers<E> layers;
  if (!root) return layers;
  if (root->kind != NodeKind::Application) {
    layers.content = root;
    return layers;
  }
  for (std::size_t i = 0; i < root->children.size(); ++i) {
    E* child = root->children[i].get();
    if (child->kind == NodeKind::ModalLayer) {
      layers.dialogs.push_back(child);
    } else if (i == 0) {
      layers.content = child;
    }
  }
  return layers;
}

// Calls `mark(element, inert)` for each layer whose input the rules decide:
// the content (inert while a dialog is open), every dialog (all but the top
// one inert) and every layer of every stack in them (inert when its parent
// is, or when a layer above it covers the whole stack). A toolkit whose
// widgets pass this on to their children needs no more; a host that draws
// its own controls marks their children as it goes down.
//
// A `mark` that takes a third argument, `mark(element, inert, covered)`,
// also learns whether the element cannot be seen at all: a stack layer
// under a covering layer of its stack or of an enclosing one. What is only
// inert (the content or a dialog under the top dialog, seen through the
// scrim) is not covered; a host may keep it for screen readers.
template <LayeredElement E, typename Mark>
void markLayers(const WindowLayers<E>& layers, Mark&& mark) {
  auto call = [&](E& element, bool inert, bool covered) {
    if constexpr (std::invocable<Mark&, E&, bool, bool>) {
      mark(element, inert, covered);
    } else {
      mark(element, inert);
    }
  };
  auto walk = [&](auto& self, E& element, bool inert, bool covered) -> void {
    if (element.kind == NodeKind::Stack) {
      const std::size_t shown = firstShownLayer(element);
      for (std::size_t i = 0; i < element.children.size(); ++i) {
        const bool under = i < shown;
        call(*element.children[i], inert || under, covered || under);
        self(self, *element.children[i], inert || under, covered || under);
      }
    } else {
      for (auto& child : element.children) self(self, *child, inert, covered);
    }
  };
  const bool dialogOpen = !layers.dialogs.empty();
  if (layers.content) {
    call(*layers.content, dialogOpen, false);
    walk(walk, *layers.content, dialogOpen, false);
  }
  for (std::size_t i = 0; i < layers.dialogs.size(); ++i) {
    const bool inert = i + 1 != layers.dialogs.size();
    call(*layers.dialogs[i], inert, false);
    walk(walk, *layers.dialogs[i], inert, false);
  }
}

// What a host does with the keyboard after a render, in this order.
struct FocusPlan {
  // Keep the focused control, to go back to when the last dialog closes.
  bool remember = false;
  // Focus the top dialog's first control (a new dialog is on top).
  bool enterTopDialog = false;
  // The last dialog closed: focus what was remembered, if it can still take it.
  bool restoreRemembered = false;
  // A layer with controls appeared: its first control takes the keyboard,
  // away from what lies beneath it.
  bool enterNewLayer = false;
  // Then, a keyboard left on nothing (its control went, or sits under a
  // layer now) goes to the first Tab stop, the page when it is shown.
  bool settleOnFirstStop = false;
  friend bool operator==(const FocusPlan&, const FocusPlan&) = default;
};

// `dialogsBefore`, `dialogsAfter`: the dialog layers, bottom first, each
// named by something that tells one layer from another across renders (a
// host's element serial). `newLayer`: a focus-taking layer appeared
// (isFocusTakingLayer) during the render.
FocusPlan planFocus(const std::vector<std::uint64_t>& dialogsBefore, const std::vector<std::uint64_t>& dialogsAfter,
                    bool newLayer);

}  // namespace vd::ui
