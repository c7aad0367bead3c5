#include "app/dedurud_azu.h"

#include "build_config.h"
#include "screens/adaptive_workspace_screen.h"

namespace vd::app {

namespace {

constexpr const char* kProductTitle = "Velorin Duvoru";
constexpr const char* kLocale = "en-US";

class DedurudAzuState final : public ui::State<DedurudAzu> {
 protected:
  // Depends on nothing that changes and reads nothing from the window, so
  // the host builds it once, and the scheme is derived once.
  ui::Node build(ui::BuildContext&) override {
    ui::Node application;
    application.kind = ui::NodeKind::Application;
    application.text = kProductTitle;
    application.secondaryText = kLocale;
    application.theme = std::make_shared<const ui::Theme>(screen().deriveTheme()());
    application.screen = std::make_shared<const screens::AdaptiveWorkspaceScreen>(startAddress());
    return application;
  }
};

}  // namespace

std::string startAddress() { return config::kStartUrl; }

std::shared_ptr<ui::StateBase> DedurudAzu::createState() const { return std::make_shared<DedurudAzuState>(); }

}  // namespace vd::app
