/*
 * Flattens the drawn tree into a list of controls, and carries a client's press or new text back
 * to the element it was meant for. The serial joins the two directions: describe() gives it out,
 * and activate() and setValue() look it up again. A serial the tree no longer finds does nothing.
 */
#include "win32/accessible_view.h"

#include <utility>

namespace vd::win32 {

using ui::NodeKind;

std::vector<AccessibleControl> AccessibleView::describe() const {
  std::vector<AccessibleControl> out;
  Element* root = tree_.root();
  if (!root) return out;
  const std::uint64_t focused = focus_.focused();
  visit(*root, [&](Element& e) {
    if (e.inert) return;
    AccessibleControl c;
    c.serial = e.serial;
    c.bounds = view_.physical(e.rect);
    c.host = overlays_.windowOf(e.serial);
    // The first matching branch decides the role, and only buttons and the open field can report
    // focus.
    if (isButton(e.kind)) {
      c.role = AccessibleRole::button;
      c.name = e.name();
      c.enabled = e.enabled();
      c.focused = e.serial == focused;
    } else if (e.isOpenField()) {
      c.role = AccessibleRole::edit;
      c.name = e.node.label;
      c.description = e.node.secondaryText;  // the count
      c.value = e.findBar->field().utf8();
      c.focused = e.serial == focused;
    } else if (e.kind == NodeKind::Card && e.node.alert) {
      c.role = AccessibleRole::alert;
      c.name = e.node.text;
      c.description = e.node.secondaryText;
    } else if (e.kind == NodeKind::AlertDialog) {
      c.role = AccessibleRole::dialog;
      c.name = e.node.text;
      c.description = e.node.secondaryText;
    } else if (e.kind == NodeKind::Snackbar) {
      c.role = AccessibleRole::status;
      c.name = e.node.text;
    } else if (e.kind == NodeKind::CircularProgress || e.kind == NodeKind::LinearProgress) {
      c.role = AccessibleRole::progress;
      c.name = "Loading";
    } else if (e.kind == NodeKind::Text && !e.node.text.empty()) {
      c.role = AccessibleRole::text;
      c.name = e.node.text;
    } else {
      // Whatever has no role adds nothing: a Card without its alert flag ends here, and so does a
      // Text with an empty string.
      return;
    }
    out.push_back(std::move(c));
  });
  return out;
}

void AccessibleView::activate(std::uint64_t serial) const {
  if (Element* e = tree_.find(serial)) e->press();
}

void AccessibleView::setValue(std::uint64_t serial, const std::string& value) const {
  // The field may have closed or turned inert since it was described, so both are checked again
  // before findBar is used.
  if (Element* e = tree_.find(serial); e && e->isOpenField() && !e->inert) e->findBar->setText(value);
}

}  // namespace vd::win32
