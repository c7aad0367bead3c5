#include "ui/layer_rules.h"

namespace vd::ui {

FocusPlan planFocus(const std::vector<std::uint64_t>& dialogsBefore, const std::vector<std::uint64_t>& dialogsAfter,
                    bool newLayer) {
  FocusPlan plan;
  if (!dialogsAfter.empty()) {
    // Only the top dialog takes input; what happens beneath it waits.
    const bool newTop = dialogsBefore.empty() || dialogsBefore.back() != dialogsAfter.back();
    plan.remember = newTop && dialogsBefore.empty();
    plan.enterTopDialog = newTop;
    return plan;
  }
  plan.restoreRemembered = !dialogsBefore.empty();
  plan.enterNewLayer = newLayer;
  plan.settleOnFirstStop = true;
  return plan;
}

}  // namespace vd::ui
