// The root of the window: the application object with its title, theme and
// locale, whose home is the workspace.
#pragma once

#include <memory>
#include <string>

#include "ui/screen.h"

namespace vd::app {

// The service's login page, fixed when the client is built.
std::string startAddress();

class DedurudAzu final : public ui::StatefulScreen {
 public:
  std::shared_ptr<ui::StateBase> createState() const override;
};

}  // namespace vd::app
