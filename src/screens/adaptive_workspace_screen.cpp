#include "screens/adaptive_workspace_screen.h"

#include <memory>

#include "screens/windows_workspace_screen.h"

namespace vd::screens {

// A rebuild yields an equal workspace screen in the same place, so the host
// keeps its state object and its web view.
ui::Node AdaptiveWorkspaceScreen::build(ui::BuildContext&) const {
  return ui::screenSlot(std::make_shared<const WindowsWorkspaceScreen>(startUrl));
}

}  // namespace vd::screens
