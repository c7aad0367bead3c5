// The home screen: always the workspace, opened at the start address.
#pragma once

#include <string>

#include "ui/screen.h"

namespace vd::screens {

class AdaptiveWorkspaceScreen final : public ui::Screen {
 public:
  explicit AdaptiveWorkspaceScreen(std::string address) : startUrl(std::move(address)) {}

  ui::Node build(ui::BuildContext& context) const override;

  const std::string startUrl;
};

}  // namespace vd::screens
