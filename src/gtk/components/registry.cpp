#include "gtk/component.h"
#include "gtk/components/components.h"

namespace vd::gtk {

using ui::NodeKind;

const Component& componentFor(NodeKind kind) {
  switch (kind) {
    case NodeKind::Application: return components::application();
    case NodeKind::Stack: return components::overlayLayers();
    case NodeKind::AppFrame: return components::appFrame();
    case NodeKind::ScreenSlot: case NodeKind::Fill: case NodeKind::TopEdge: case NodeKind::Center:
    case NodeKind::Padding: case NodeKind::WidthLimit: case NodeKind::ColoredBox: case NodeKind::Gap:
      return components::box(kind);
    case NodeKind::Card: return components::card();
    case NodeKind::Column: return components::column();
    case NodeKind::ModalLayer: return components::modalLayer();
    case NodeKind::Icon: return components::icon();
    case NodeKind::Text: return components::text();
    case NodeKind::CircularProgress: return components::circularProgress();
    case NodeKind::LinearProgress: return components::linearProgress();
    case NodeKind::FilledButton: case NodeKind::OutlinedButton: case NodeKind::TextButton:
    case NodeKind::SmallFab:
      return components::button(kind);
    case NodeKind::Snackbar: return components::snackbar();
    case NodeKind::AlertDialog: return components::alertDialog();
    case NodeKind::WebViewSurface: return components::webViewSurface();
    case NodeKind::FindBar: return components::findBar();
    case NodeKind::LinkBubble: return components::linkBubble();
  }
  return components::box(NodeKind::Fill);
}

const char* kindClass(NodeKind kind) {
  switch (kind) {
    case NodeKind::Application: return "vd-application";
    case NodeKind::ScreenSlot: return "vd-screen-slot";
    case NodeKind::AppFrame: return "vd-app-frame";
    case NodeKind::Stack: return "vd-stack";
    case NodeKind::Fill: return "vd-fill";
    case NodeKind::TopEdge: return "vd-top-edge";
    case NodeKind::Center: return "vd-center";
    case NodeKind::Padding: return "vd-padding";
    case NodeKind::WidthLimit: return "vd-width-limit";
    case NodeKind::ColoredBox: return "vd-colored-box";
    case NodeKind::Card: return "vd-card";
    case NodeKind::Column: return "vd-column";
    case NodeKind::Icon: return "vd-icon";
    case NodeKind::Text: return "vd-text-run";
    case NodeKind::Gap: return "vd-gap";
    case NodeKind::CircularProgress: return "vd-circular";
    case NodeKind::LinearProgress: return "vd-linear";
    case NodeKind::FilledButton: return "vd-filled";
    case NodeKind::OutlinedButton: return "vd-outlined";
    case NodeKind::TextButton: return "vd-text";
    case NodeKind::SmallFab: return "vd-fab";
    case NodeKind::AlertDialog: return "vd-dialog";
    case NodeKind::ModalLayer: return "vd-modal-layer";
    case NodeKind::Snackbar: return "vd-snackbar";
    case NodeKind::WebViewSurface: return "vd-webview-surface";
    case NodeKind::FindBar: return "vd-find-bar";
    case NodeKind::LinkBubble: return "vd-link-bubble";
  }
  return "vd-unknown";
}

namespace components {

void setAccessibleLabel(GtkWidget* widget, const std::string& label) {
  gtk_accessible_update_property(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_PROPERTY_LABEL, label.c_str(), -1);
}

}  // namespace components

}  // namespace vd::gtk
