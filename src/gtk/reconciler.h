// Matches each new tree against the elements of the last one, by position
// and node kind: an element whose kind matches (and whose component accepts
// the node) keeps its widget, which is updated in place; only what is new is
// created, and only what is gone is destroyed. Nothing here knows what a
// kind looks like: the components do.
#pragma once

#include <gtk/gtk.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "gtk/component.h"
#include "gtk/element.h"
#include "ui/node.h"

namespace vd::gtk {

class Reconciler {
 public:
  // An element made during the last pass, with where it went.
  struct Created {
    ui::NodeKind parentKind;
    std::size_t index;
    Element* element;
  };

  explicit Reconciler(const RenderContext& context);
  ~Reconciler();
  Reconciler(const Reconciler&) = delete;
  Reconciler& operator=(const Reconciler&) = delete;

  // Brings the window's content up to `tree`.
  void render(const ui::Node& tree);

  Element* root() const noexcept { return root_.get(); }
  // Made during the last render, innermost first; valid until the next one.
  const std::vector<Created>& created() const noexcept { return created_; }
  // How many elements were made so far: reuse shows as no change.
  std::size_t createdCount() const noexcept { return createdCount_; }

 private:
  bool matches(const Element& element, const ui::Node& node) const;
  std::unique_ptr<Element> create(const ui::Node& node);
  void update(Element& element, const ui::Node& node);
  void reconcileChildren(Element& parent, const std::vector<ui::Node>& nodes);
  void reconcileFloating(Element& parent, const ui::Node* node);
  void attach(Element& parent, std::size_t index);
  void detach(Element& parent, std::size_t index);

  RenderContext context_;
  std::unique_ptr<Element> root_;
  std::vector<Created> created_;
  std::size_t createdCount_ = 0;
  std::uint64_t nextSerial_ = 1;
};

}  // namespace vd::gtk
