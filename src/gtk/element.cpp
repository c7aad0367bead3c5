#include "gtk/element.h"

namespace vd::gtk {

Props Props::of(const ui::Node& n) {
  return Props{n.text,        n.secondaryText, n.icon,       n.color,      n.background,
               n.borderColor, n.borderWidth,   n.radius,     n.size,       n.lineHeight,
               n.fontWeight,  n.wrap,          n.shadow,     n.expand,     static_cast<bool>(n.onPressed),
               n.padding};
}

Element::~Element() {
  for (GObject* object : connected_) g_signal_handlers_disconnect_by_data(object, this);
}

void Element::connect(gpointer object, const char* signal, GCallback handler) {
  g_signal_connect(object, signal, handler, this);
  auto* o = G_OBJECT(object);
  for (GObject* known : connected_) {
    if (known == o) return;
  }
  connected_.push_back(o);
}

void Element::press() const {
  auto action = onPressed;
  if (action) action();
}

void pressElementOnClick(GtkButton*, gpointer element) { static_cast<Element*>(element)->press(); }

}  // namespace vd::gtk
