// The workspace: the screen that hosts the web view, with its frame (spinner,
// progress bar, connection panel, Back button) and the permission prompt.
#pragma once

#include <memory>
#include <string>

#include "ui/screen.h"

namespace vd::screens {

class WindowsWorkspaceScreen final : public ui::StatefulScreen {
 public:
  explicit WindowsWorkspaceScreen(std::string address) : startUrl(std::move(address)) {}

  std::shared_ptr<ui::StateBase> createState() const override;

  // Opened at start and by "Open home".
  const std::string startUrl;
};

}  // namespace vd::screens
