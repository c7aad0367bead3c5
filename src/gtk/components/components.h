// The components of each family of node kinds; componentFor() picks among them.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "gtk/component.h"

namespace vd::gtk::components {

// Layout: the application, layers, the frame, one-child boxes, cards, columns, modal layers.
const Component& application();
const Component& overlayLayers();  // Stack
const Component& appFrame();
const Component& box(ui::NodeKind kind);  // Fill, TopEdge, Center, Padding, WidthLimit, ColoredBox, Gap, ScreenSlot
const Component& card();
const Component& column();
const Component& modalLayer();
// Content.
const Component& icon();
const Component& text();
const Component& circularProgress();
const Component& linearProgress();
// Controls and their surfaces.
const Component& button(ui::NodeKind kind);  // FilledButton, OutlinedButton, TextButton, SmallFab
const Component& snackbar();
const Component& alertDialog();
const Component& webViewSurface();
// Find in page and the link under the pointer.
const Component& findBar();
const Component& linkBubble();
// A find shortcut (ui::Shortcut::find, findNext, findPrevious) for the find bar `e`.
void findBarShortcut(Element& e, ui::Shortcut key);

// Sets the name that screen readers read for `widget`.
void setAccessibleLabel(GtkWidget* widget, const std::string& label);

}  // namespace vd::gtk::components
