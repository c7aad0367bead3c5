// The drawn tree as screen readers see it: the controls that UI
// Automation's providers (accessibility.h, uia_tree.h) present, and what
// their patterns do (a button's Invoke, the find bar field's Value). Inert
// elements are left out; a control that floats over the page stands for its
// overlay's window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "win32/accessible_control.h"
#include "win32/modal_focus.h"
#include "win32/overlay_sync.h"
#include "win32/reconciler.h"
#include "win32/viewport.h"

namespace vd::win32 {

class AccessibleView {
 public:
  // All borrowed: they outlive this object.
  AccessibleView(const Reconciler& tree, const ModalFocus& focus, const OverlaySync& overlays,
                     const Viewport& view)
      : tree_(tree), focus_(focus), overlays_(overlays), view_(view) {}

  std::vector<AccessibleControl> describe() const;
  void activate(std::uint64_t serial) const;
  void setValue(std::uint64_t serial, const std::string& value) const;

 private:
  const Reconciler& tree_;
  const ModalFocus& focus_;
  const OverlaySync& overlays_;
  const Viewport& view_;
};

}  // namespace vd::win32
