#include "gtk/renderer.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "gtk/theme_css.h"
#include "gtk/widgets.h"

namespace vd::gtk {

using ui::Node;
using ui::NodeKind;

namespace {

// The node values that decide a widget's look; compared so that an
// unchanged node costs no GTK call.
struct Props {
  std::string text, secondaryText, icon;
  Argb color = 0, background = 0, borderColor = 0;
  double borderWidth = 0, radius = 0, size = 0, lineHeight = 0;
  int fontWeight = 400;
  bool wrap = false, shadow = false, expand = false, enabled = false;
  ui::Insets padding;
  friend bool operator==(const Props&, const Props&) = default;

  static Props of(const Node& n) {
    return Props{n.text,        n.secondaryText, n.icon,       n.color,      n.background,
                 n.borderColor, n.borderWidth,   n.radius,     n.size,       n.lineHeight,
                 n.fontWeight,  n.wrap,          n.shadow,     n.expand,     static_cast<bool>(n.onPressed),
                 n.padding};
  }
};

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
  }
  return "vd-unknown";
}

bool isButton(NodeKind k) {
  return k == NodeKind::FilledButton || k == NodeKind::OutlinedButton || k == NodeKind::TextButton ||
         k == NodeKind::SmallFab;
}

// How a parent holds its node children.
enum class Holder { None, Bin, Box, Overlay };

Holder holderOf(NodeKind k) {
  switch (k) {
    case NodeKind::Fill: case NodeKind::TopEdge: case NodeKind::Center: case NodeKind::Padding:
    case NodeKind::WidthLimit: case NodeKind::ColoredBox: case NodeKind::Card: case NodeKind::ModalLayer:
    case NodeKind::ScreenSlot:
      return Holder::Bin;
    case NodeKind::Column: case NodeKind::AlertDialog: case NodeKind::Snackbar:
      return Holder::Box;
    case NodeKind::Stack: case NodeKind::Application: case NodeKind::AppFrame:
      return Holder::Overlay;
    default:
      return Holder::None;
  }
}

PangoAttrList* textAttributes(const Props& p) {
  PangoAttrList* attrs = pango_attr_list_new();
  if (p.size > 0) pango_attr_list_insert(attrs, pango_attr_size_new_absolute(static_cast<int>(p.size * PANGO_SCALE)));
  if (p.fontWeight != 400) pango_attr_list_insert(attrs, pango_attr_weight_new(static_cast<PangoWeight>(p.fontWeight)));
  if (p.lineHeight > 0) pango_attr_list_insert(attrs, pango_attr_line_height_new(p.lineHeight));
  if (p.color != 0) {
    auto channel = [&](int shift) { return static_cast<guint16>(((p.color >> shift) & 0xFF) * 257); };
    pango_attr_list_insert(attrs, pango_attr_foreground_new(channel(16), channel(8), channel(0)));
    if ((p.color >> 24) != 0xFF) pango_attr_list_insert(attrs, pango_attr_foreground_alpha_new(channel(24)));
  }
  return attrs;
}

void setAccessibleLabel(GtkWidget* w, const std::string& label) {
  gtk_accessible_update_property(GTK_ACCESSIBLE(w), GTK_ACCESSIBLE_PROPERTY_LABEL, label.c_str(), -1);
}

}  // namespace

struct GtkRenderer::Impl {
  struct Item {
    Impl* owner = nullptr;
    NodeKind kind = NodeKind::Stack;
    GtkWidget* widget = nullptr;  // owned reference
    GtkWidget* holder = nullptr;  // where node children go (borrowed; inside widget)
    GtkWidget* label = nullptr;   // borrowed
    GtkWidget* label2 = nullptr;  // borrowed
    GtkWidget* glyph = nullptr;   // borrowed icon inside a button
    GtkWidget* close = nullptr;   // borrowed close button of a snackbar
    GtkGesture* backdrop = nullptr;  // owned by widget
    std::vector<std::unique_ptr<Item>> children;
    std::unique_ptr<Item> floating;
    std::function<void()> onPressed;
    ui::Shortcut shortcut = ui::Shortcut::none;
    std::shared_ptr<ui::SurfaceSource> surface;
    std::vector<std::string> dynamicClasses;
    Props applied;
    std::uint64_t serial = 0;  // tells a new item from one that reuses a freed address
    bool fresh = true;
    bool pressOnBackdrop = false;
    bool alert = false;  // a Card with the alert role

    ~Item() {
      if (backdrop) g_signal_handlers_disconnect_by_data(backdrop, this);
      if (widget) {
        g_signal_handlers_disconnect_by_data(widget, this);
        g_object_unref(widget);
      }
    }
  };

  GtkWindow* window = nullptr;       // owned reference
  GdkDisplay* display = nullptr;     // owned reference
  GtkCssProvider* provider = nullptr;
  GtkEventController* keys = nullptr;
  std::unique_ptr<Item> root;
  std::size_t created = 0;
  std::uint64_t nextSerial = 1;

  ui::Theme theme;
  std::shared_ptr<const ui::Theme> themeSource;
  std::string themeSheet;
  std::map<std::string, std::string> dynamicRules;  // class -> rule
  bool rulesChanged = false;
  std::string sheet;

  struct PageKey {
    guint keyval = 0;
    guint32 time = 0;
    friend bool operator==(const PageKey&, const PageKey&) = default;
  };
  PageKey lastPageKey;  // the last key press that went to the page

  Item* pendingFocus = nullptr;  // a new layer that brought controls
  std::vector<Item*> shortcutButtons;  // of the content, not of dialogs
  std::vector<Item*> modalLayers;
  GtkWidget* focusBeforeDialog = nullptr;  // weak

  // --- style ---------------------------------------------------------------

  // Colours that nodes carry (not theme roles) reach GTK's own buttons as
  // classes whose rules live in the same application-level sheet.
  std::string ruleClass(const char* prefix, const std::string& key, const std::string& body) {
    std::string cls = std::string("vd-") + prefix + "-" + key;
    if (dynamicRules.emplace(cls, "window.vd-window button." + cls + " { " + body + " }\n").second) rulesChanged = true;
    return cls;
  }

  static std::string hexKey(Argb c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08x", c);
    return buf;
  }

  void applyTheme(const std::shared_ptr<const ui::Theme>& source) {
    if (!source || source == themeSource) return;
    themeSource = source;
    theme = *source;
    std::string css = themeCss(theme);
    if (css != themeSheet) {
      themeSheet = std::move(css);
      rulesChanged = true;
    }
  }

  void reloadStyle() {
    if (!rulesChanged) return;
    rulesChanged = false;
    sheet = themeSheet;
    for (const auto& [cls, rule] : dynamicRules) sheet += rule;
    gtk_css_provider_load_from_data(provider, sheet.c_str(), static_cast<gssize>(sheet.size()));
  }

  // --- creation --------------------------------------------------------------

  std::unique_ptr<Item> create(const Node& n) {
    auto item = std::make_unique<Item>();
    item->owner = this;
    item->kind = n.kind;
    item->alert = n.kind == NodeKind::Card && n.alert;
    item->serial = nextSerial++;
    GtkWidget* w = nullptr;
    switch (n.kind) {
      case NodeKind::Application:
      case NodeKind::Stack:
        w = gtk_overlay_new();
        item->holder = w;
        break;
      case NodeKind::AppFrame: {
        w = binNew(nullptr);
        GtkWidget* overlay = gtk_overlay_new();
        binSetChild(VD_BIN(w), overlay);
        item->holder = overlay;
        break;
      }
      case NodeKind::TopEdge:
        w = binNew(nullptr);
        gtk_widget_set_valign(w, GTK_ALIGN_START);
        binSetPlacement(VD_BIN(w), Placement::TopEdge);
        break;
      case NodeKind::Center:
        w = binNew(nullptr);
        binSetPlacement(VD_BIN(w), Placement::Center);
        break;
      case NodeKind::Fill: case NodeKind::Padding: case NodeKind::WidthLimit: case NodeKind::ColoredBox:
      case NodeKind::Gap: case NodeKind::ScreenSlot:
        w = binNew(nullptr);
        break;
      case NodeKind::Card:
        // The role is fixed when the widget is made; compatible() makes a
        // new one when a card turns into an alert or back.
        w = n.alert ? GTK_WIDGET(g_object_new(VD_TYPE_BIN, "accessible-role", GTK_ACCESSIBLE_ROLE_ALERT, nullptr))
                    : binNew(nullptr);
        break;
      case NodeKind::WebViewSurface:
        w = binNew(nullptr);
        binSetFocusBoundary(VD_BIN(w), theme.scheme.secondary);
        item->surface = n.surface;
        break;
      case NodeKind::ModalLayer: {
        w = binNew(nullptr);
        binSetPlacement(VD_BIN(w), Placement::Center);
        binSetPadding(VD_BIN(w), {24, 24, 24, 24});
        item->backdrop = gtk_gesture_click_new();
        gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(item->backdrop), 0);
        g_signal_connect(item->backdrop, "pressed", G_CALLBACK(onBackdropPressed), item.get());
        g_signal_connect(item->backdrop, "released", G_CALLBACK(onBackdropReleased), item.get());
        gtk_widget_add_controller(w, GTK_EVENT_CONTROLLER(item->backdrop));
        break;
      }
      case NodeKind::Column:
        w = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        item->holder = w;
        break;
      case NodeKind::Icon:
        w = iconNew(n.icon.c_str(), n.size, n.color);
        break;
      case NodeKind::Text:
        w = gtk_label_new(nullptr);
        gtk_label_set_xalign(GTK_LABEL(w), 0);
        gtk_label_set_wrap_mode(GTK_LABEL(w), PANGO_WRAP_WORD_CHAR);
        item->label = w;
        break;
      case NodeKind::CircularProgress:
        w = circularProgressNew(0, 0);
        setAccessibleLabel(w, "Loading");
        break;
      case NodeKind::LinearProgress:
        w = linearProgressNew(4, 0, 0);
        setAccessibleLabel(w, "Loading");
        break;
      case NodeKind::FilledButton: case NodeKind::OutlinedButton: case NodeKind::TextButton:
      case NodeKind::SmallFab: {
        w = gtk_button_new();
        GtkWidget* content = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
        gtk_widget_set_halign(content, GTK_ALIGN_CENTER);
        gtk_widget_set_valign(content, GTK_ALIGN_CENTER);
        item->glyph = iconNew(nullptr, n.kind == NodeKind::SmallFab ? 24 : 18, 0);
        gtk_box_append(GTK_BOX(content), item->glyph);
        if (n.kind != NodeKind::SmallFab) {
          item->label = gtk_label_new(nullptr);
          gtk_box_append(GTK_BOX(content), item->label);
        } else {
          gtk_widget_set_halign(w, GTK_ALIGN_END);
          gtk_widget_set_valign(w, GTK_ALIGN_END);
          // The standard end-float inset of a floating action button.
          gtk_widget_set_margin_end(w, 16);
          gtk_widget_set_margin_bottom(w, 16);
        }
        gtk_button_set_child(GTK_BUTTON(w), content);
        g_signal_connect(w, "clicked", G_CALLBACK(onClicked), item.get());
        break;
      }
      case NodeKind::Snackbar: {
        // A status: screen readers read it without moving their focus.
        w = GTK_WIDGET(g_object_new(VD_TYPE_BIN, "accessible-role", GTK_ACCESSIBLE_ROLE_STATUS, nullptr));
        // MD3: at the bottom, 16 from the edges, hugging its content up to
        // a limit; on the start side and clear of the end-float button's
        // corner, so that the Back button is never covered.
        gtk_widget_set_halign(w, GTK_ALIGN_START);
        gtk_widget_set_valign(w, GTK_ALIGN_END);
        gtk_widget_set_margin_start(w, 16);
        gtk_widget_set_margin_bottom(w, 16);
        gtk_widget_set_margin_end(w, 16 + 40 + 16 + 16);
        binSetMaxWidth(VD_BIN(w), 600, true);
        binSetSolid(VD_BIN(w), true);
        GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
        item->label = gtk_label_new(nullptr);
        gtk_label_set_xalign(GTK_LABEL(item->label), 0);
        gtk_label_set_wrap(GTK_LABEL(item->label), TRUE);
        gtk_label_set_wrap_mode(GTK_LABEL(item->label), PANGO_WRAP_WORD_CHAR);
        gtk_widget_set_hexpand(item->label, TRUE);
        gtk_widget_set_valign(item->label, GTK_ALIGN_CENTER);
        gtk_widget_set_margin_top(item->label, 14);
        gtk_widget_set_margin_bottom(item->label, 14);
        gtk_widget_set_margin_end(item->label, 8);
        gtk_widget_add_css_class(item->label, "vd-snackbar-text");
        item->holder = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        gtk_widget_set_valign(item->holder, GTK_ALIGN_CENTER);
        item->close = gtk_button_new();
        gtk_widget_add_css_class(item->close, "vd-snackbar-close");
        gtk_widget_set_valign(item->close, GTK_ALIGN_CENTER);
        gtk_button_set_child(GTK_BUTTON(item->close), iconNew("close", 24, 0));
        g_signal_connect(item->close, "clicked", G_CALLBACK(onClicked), item.get());
        gtk_box_append(GTK_BOX(row), item->label);
        gtk_box_append(GTK_BOX(row), item->holder);
        gtk_box_append(GTK_BOX(row), item->close);
        binSetChild(VD_BIN(w), row);
        break;
      }
      case NodeKind::AlertDialog: {
        w = GTK_WIDGET(g_object_new(VD_TYPE_BIN, "accessible-role", GTK_ACCESSIBLE_ROLE_ALERT_DIALOG, nullptr));
        // MD3 dialogs are 280 to 560 wide, padding included.
        binSetMaxWidth(VD_BIN(w), 560 - 48, true);
        binSetMinSize(VD_BIN(w), 280 - 48, 0);
        binSetSolid(VD_BIN(w), true);
        gtk_widget_set_halign(w, GTK_ALIGN_CENTER);
        GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 16);
        item->label = gtk_label_new(nullptr);
        item->label2 = gtk_label_new(nullptr);
        for (GtkWidget* l : {item->label, item->label2}) {
          gtk_label_set_xalign(GTK_LABEL(l), 0);
          gtk_label_set_wrap(GTK_LABEL(l), TRUE);
          gtk_label_set_wrap_mode(GTK_LABEL(l), PANGO_WRAP_WORD_CHAR);
          gtk_label_set_max_width_chars(GTK_LABEL(l), 40);
        }
        gtk_widget_add_css_class(item->label, "vd-dialog-title");
        gtk_widget_add_css_class(item->label2, "vd-dialog-content");
        item->holder = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
        gtk_widget_set_halign(item->holder, GTK_ALIGN_END);
        gtk_widget_set_margin_top(item->holder, 8);
        gtk_box_append(GTK_BOX(column), item->label);
        gtk_box_append(GTK_BOX(column), item->label2);
        gtk_box_append(GTK_BOX(column), item->holder);
        binSetChild(VD_BIN(w), column);
        break;
      }
    }
    gtk_widget_add_css_class(w, kindClass(n.kind));
    item->widget = GTK_WIDGET(g_object_ref_sink(w));
    ++created;
    update(*item, n);
    return item;
  }

  // --- update in place ---------------------------------------------------------

  bool compatible(const Item& item, const Node& n) const {
    if (item.kind != n.kind) return false;
    // Another source is another screen's page: its surface is its own.
    if (n.kind == NodeKind::WebViewSurface) return item.surface == n.surface;
    if (n.kind == NodeKind::Card) return item.alert == n.alert;
    return true;
  }

  void update(Item& item, const Node& n) {
    item.onPressed = n.onPressed;
    item.shortcut = isButton(n.kind) ? n.shortcut : ui::Shortcut::none;
    Props p = Props::of(n);
    if (item.fresh || !(p == item.applied)) {
      applyProps(item, n, p);
      item.applied = std::move(p);
      item.fresh = false;
    }
    if (n.kind == NodeKind::WebViewSurface) adoptNativeView(item);
    if (n.kind == NodeKind::Application) {
      applyTheme(n.theme);
      if (!n.text.empty() && window) gtk_window_set_title(window, n.text.c_str());
    }
    reconcileChildren(item, n.children);
    if (n.kind == NodeKind::AppFrame) reconcileFloating(item, n.floating.get());
  }

  Argb primary() const { return theme.scheme.primary; }

  void applyProps(Item& item, const Node& n, const Props& p) {
    GtkWidget* w = item.widget;
    switch (n.kind) {
      case NodeKind::AppFrame: case NodeKind::ColoredBox:
        binSetSurface(VD_BIN(w), Surface{n.background, 0, 0, 0, false});
        break;
      case NodeKind::Card:
        binSetSurface(VD_BIN(w), Surface{n.background, n.radius, n.borderColor, n.borderWidth, n.shadow});
        if (n.alert) {
          gtk_accessible_update_property(GTK_ACCESSIBLE(w), GTK_ACCESSIBLE_PROPERTY_LABEL, n.text.c_str(),
                                         GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, n.secondaryText.c_str(), -1);
        }
        break;
      case NodeKind::Padding:
        binSetPadding(VD_BIN(w), {n.padding.left, n.padding.top, n.padding.right, n.padding.bottom});
        break;
      case NodeKind::WidthLimit:
        binSetMaxWidth(VD_BIN(w), n.size);
        break;
      case NodeKind::Gap:
        binSetMinSize(VD_BIN(w), 0, n.size);
        break;
      case NodeKind::Column:
        gtk_box_set_spacing(GTK_BOX(w), static_cast<int>(n.size));
        break;
      case NodeKind::Icon:
        iconSet(VD_ICON(w), n.icon.c_str(), n.size, n.color);
        break;
      case NodeKind::Text: {
        gtk_label_set_text(GTK_LABEL(w), n.text.c_str());
        gtk_label_set_wrap(GTK_LABEL(w), n.wrap);
        PangoAttrList* attrs = textAttributes(p);
        gtk_label_set_attributes(GTK_LABEL(w), attrs);
        pango_attr_list_unref(attrs);
        break;
      }
      case NodeKind::CircularProgress:
        circularProgressSetColors(VD_CIRCULAR_PROGRESS(w), n.color ? n.color : primary(), n.background);
        break;
      case NodeKind::LinearProgress:
        linearProgressSet(VD_LINEAR_PROGRESS(w), n.size > 0 ? n.size : 4, n.color ? n.color : primary(),
                          n.background ? n.background : theme.scheme.primaryContainer);
        break;
      case NodeKind::FilledButton: case NodeKind::OutlinedButton: case NodeKind::TextButton:
      case NodeKind::SmallFab:
        applyButton(item, n);
        break;
      case NodeKind::ModalLayer:
        // MD3 scrim: the scheme's scrim colour at 32 %.
        binSetSurface(VD_BIN(w), Surface{(theme.scheme.scrim & 0x00FFFFFFu) | 0x52000000u, 0, 0, 0, false});
        break;
      case NodeKind::Snackbar: {
        gtk_label_set_text(GTK_LABEL(item.label), n.text.c_str());
        setAccessibleLabel(w, n.text);
        gtk_widget_set_visible(item.close, static_cast<bool>(n.onPressed));
        gtk_widget_set_tooltip_text(item.close, n.secondaryText.empty() ? nullptr : n.secondaryText.c_str());
        setAccessibleLabel(item.close, n.secondaryText);
        iconSet(VD_ICON(gtk_button_get_child(GTK_BUTTON(item.close))), "close", 24, theme.scheme.inverseOnSurface);
        break;
      }
      case NodeKind::AlertDialog:
        gtk_label_set_text(GTK_LABEL(item.label), n.text.c_str());
        gtk_label_set_text(GTK_LABEL(item.label2), n.secondaryText.c_str());
        gtk_accessible_update_property(GTK_ACCESSIBLE(w), GTK_ACCESSIBLE_PROPERTY_LABEL, n.text.c_str(),
                                       GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, n.secondaryText.c_str(),
                                       GTK_ACCESSIBLE_PROPERTY_MODAL, TRUE, -1);
        break;
      default:
        break;
    }
  }

  void applyButton(Item& item, const Node& n) {
    GtkWidget* w = item.widget;
    const bool enabled = static_cast<bool>(n.onPressed);
    gtk_widget_set_sensitive(w, enabled);
    if (item.label) gtk_label_set_text(GTK_LABEL(item.label), n.text.c_str());
    setAccessibleLabel(w, n.text);
    if (n.kind == NodeKind::SmallFab) gtk_widget_set_tooltip_text(w, n.text.empty() ? nullptr : n.text.c_str());
    if (n.expand) {
      gtk_widget_set_hexpand(w, TRUE);
      gtk_widget_set_halign(w, GTK_ALIGN_FILL);
    }

    for (const auto& cls : item.dynamicClasses) gtk_widget_remove_css_class(w, cls.c_str());
    item.dynamicClasses.clear();
    Argb glyphColor = 0;
    const Argb disabled = (theme.scheme.onSurface & 0x00FFFFFFu) | 0x61000000u;  // on-surface at 38 %
    switch (n.kind) {
      case NodeKind::FilledButton:
        glyphColor = enabled ? theme.scheme.onPrimary : disabled;
        break;
      case NodeKind::TextButton:
        glyphColor = enabled ? primary() : disabled;
        break;
      case NodeKind::OutlinedButton: {
        const Argb fg = n.color ? n.color : primary();
        const Argb border = n.borderColor ? n.borderColor : theme.scheme.outline;
        const double width = n.borderWidth > 0 ? n.borderWidth : 1;
        glyphColor = enabled ? fg : disabled;
        item.dynamicClasses.push_back(ruleClass("fg", hexKey(fg), "color: " + cssColor(fg) + ";"));
        char wbuf[32];
        std::snprintf(wbuf, sizeof wbuf, "%gpx", width);
        std::string key = hexKey(border) + "-" + std::to_string(static_cast<int>(width * 100));
        item.dynamicClasses.push_back(
            ruleClass("outline", key, std::string("border: ") + wbuf + " solid " + cssColor(border) + ";"));
        break;
      }
      case NodeKind::SmallFab: {
        glyphColor = n.color ? n.color : primary();
        const Argb bg = n.background ? n.background : theme.scheme.primaryContainer;
        item.dynamicClasses.push_back(ruleClass("bg", hexKey(bg), "background-color: " + cssColor(bg) + ";"));
        break;
      }
      default:
        break;
    }
    for (const auto& cls : item.dynamicClasses) gtk_widget_add_css_class(w, cls.c_str());
    iconSet(VD_ICON(item.glyph), n.icon.c_str(), n.kind == NodeKind::SmallFab ? 24 : 18, glyphColor);
    gtk_widget_set_visible(item.glyph, !n.icon.empty());
  }

  void adoptNativeView(Item& item) {
    auto* view = item.surface ? static_cast<GtkWidget*>(item.surface->nativeView()) : nullptr;
    VdBin* bin = VD_BIN(item.widget);
    if (!view || binGetChild(bin) == view) return;
    g_object_ref(view);
    if (GtkWidget* parent = gtk_widget_get_parent(view); parent && VD_IS_BIN(parent)) {
      binSetChild(VD_BIN(parent), nullptr);
    }
    if (!gtk_widget_get_parent(view)) binSetChild(bin, view);
    g_object_unref(view);
  }

  // --- children ---------------------------------------------------------------

  void attach(Item& parent, std::size_t index) {
    GtkWidget* child = parent.children[index]->widget;
    switch (holderOf(parent.kind)) {
      case Holder::Bin:
        if (index == 0) binSetChild(VD_BIN(parent.widget), child);
        break;
      case Holder::Box: {
        GtkWidget* before = index > 0 ? parent.children[index - 1]->widget : nullptr;
        gtk_box_insert_child_after(GTK_BOX(parent.holder), child, before);
        break;
      }
      case Holder::Overlay:
        if (index == 0) {
          gtk_overlay_set_child(GTK_OVERLAY(parent.holder), child);
        } else {
          // Keeps the layer order: later layers are drawn over earlier ones.
          gtk_widget_insert_after(child, parent.holder, parent.children[index - 1]->widget);
          gtk_overlay_set_measure_overlay(GTK_OVERLAY(parent.holder), child, TRUE);
        }
        break;
      case Holder::None:
        break;
    }
  }

  void detach(Item& parent, std::size_t index) {
    GtkWidget* child = parent.children[index]->widget;
    switch (holderOf(parent.kind)) {
      case Holder::Bin:
        if (binGetChild(VD_BIN(parent.widget)) == child) binSetChild(VD_BIN(parent.widget), nullptr);
        break;
      case Holder::Box:
        gtk_box_remove(GTK_BOX(parent.holder), child);
        break;
      case Holder::Overlay:
        if (gtk_overlay_get_child(GTK_OVERLAY(parent.holder)) == child) {
          gtk_overlay_set_child(GTK_OVERLAY(parent.holder), nullptr);
        } else {
          gtk_overlay_remove_overlay(GTK_OVERLAY(parent.holder), child);
        }
        break;
      case Holder::None:
        break;
    }
  }

  void reconcileChildren(Item& parent, const std::vector<Node>& nodes) {
    const Holder holder = holderOf(parent.kind);
    const std::size_t wanted = holder == Holder::None ? 0 : holder == Holder::Bin ? std::min<std::size_t>(1, nodes.size())
                                                                                    : nodes.size();
    while (parent.children.size() > wanted) {
      detach(parent, parent.children.size() - 1);
      parent.children.pop_back();
    }
    for (std::size_t i = 0; i < wanted; ++i) {
      if (i < parent.children.size() && compatible(*parent.children[i], nodes[i])) {
        update(*parent.children[i], nodes[i]);
        continue;
      }
      auto fresh = create(nodes[i]);
      // A snackbar only informs: the keyboard stays where the user was.
      if (parent.kind == NodeKind::Stack && i > 0 && !pendingFocus && nodes[i].kind != NodeKind::Snackbar) {
        pendingFocus = fresh.get();
      }
      if (i < parent.children.size()) {
        detach(parent, i);
        parent.children[i] = std::move(fresh);
      } else {
        parent.children.push_back(std::move(fresh));
      }
      attach(parent, i);
    }
  }

  void reconcileFloating(Item& frame, const Node* n) {
    GtkOverlay* overlay = GTK_OVERLAY(frame.holder);
    if (frame.floating && (!n || !compatible(*frame.floating, *n))) {
      gtk_overlay_remove_overlay(overlay, frame.floating->widget);
      frame.floating.reset();
    }
    if (!n) return;
    if (frame.floating) {
      update(*frame.floating, *n);
    } else {
      frame.floating = create(*n);
      gtk_overlay_add_overlay(overlay, frame.floating->widget);
    }
  }

  // --- input -----------------------------------------------------------------

  static void onClicked(GtkButton*, gpointer data) {
    // A copy: the press may lead to a render that replaces this very item.
    auto action = static_cast<Item*>(data)->onPressed;
    if (action) action();
  }

  static void onBackdropPressed(GtkGestureClick* gesture, int, double x, double y, gpointer data) {
    auto* item = static_cast<Item*>(data);
    GtkWidget* w = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(gesture));
    item->pressOnBackdrop = gtk_widget_pick(w, x, y, GTK_PICK_DEFAULT) == w;
  }

  static void onBackdropReleased(GtkGestureClick* gesture, int, double x, double y, gpointer data) {
    auto* item = static_cast<Item*>(data);
    GtkWidget* w = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(gesture));
    // Only a click that begins and ends on the dim area dismisses; one on the
    // dialog itself never does.
    const bool dismiss = item->pressOnBackdrop && gtk_widget_pick(w, x, y, GTK_PICK_DEFAULT) == w;
    item->pressOnBackdrop = false;
    if (!dismiss) return;
    auto action = item->onPressed;
    if (action) action();
  }

  static gboolean onKey(GtkEventControllerKey* controller, guint keyval, guint, GdkModifierType state, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    // A key that the page did not use comes back to the window from the
    // engine, after the page may already have handed the focus on (Tab past
    // its last element). Acting on it again would move the focus a second
    // step, past the control that just got it.
    GdkEvent* event = gtk_event_controller_get_current_event(GTK_EVENT_CONTROLLER(controller));
    const PageKey key{keyval, event ? gdk_event_get_time(event) : 0u};
    const bool inPage = self->focusInPage();
    if (!inPage && key.time != 0 && key == self->lastPageKey) return TRUE;
    self->lastPageKey = inPage ? key : PageKey{};
    // GTK turns the focus rings on when it handles Tab itself; a Tab that the
    // page takes and passes on out of the page never reaches that handler.
    if (keyval == GDK_KEY_Tab || keyval == GDK_KEY_ISO_Left_Tab || keyval == GDK_KEY_KP_Tab) {
      gtk_window_set_focus_visible(self->window, TRUE);
    }
    if (keyval == GDK_KEY_Escape && !self->modalLayers.empty()) {
      auto action = self->modalLayers.back()->onPressed;
      if (action) action();
      return TRUE;
    }
    const ui::Shortcut shortcut = shortcutFor(keyval, state);
    if (shortcut == ui::Shortcut::none || !self->modalLayers.empty()) return FALSE;
    for (Item* button : self->shortcutButtons) {
      if (button->shortcut != shortcut || !gtk_widget_get_sensitive(button->widget)) continue;
      // GtkButton's own activation waits for a key release or a timeout;
      // the shortcut acts at once, as a click does.
      g_signal_emit_by_name(button->widget, "clicked");
      return TRUE;
    }
    return FALSE;
  }

  static ui::Shortcut shortcutFor(guint keyval, GdkModifierType state) {
    const bool alt = (state & GDK_ALT_MASK) != 0;
    if (alt && (keyval == GDK_KEY_Left || keyval == GDK_KEY_KP_Left)) return ui::Shortcut::historyBack;
    return ui::Shortcut::none;
  }

  static void collectShortcuts(Item& item, std::vector<Item*>& out) {
    if (item.shortcut != ui::Shortcut::none) out.push_back(&item);
    for (auto& c : item.children) collectShortcuts(*c, out);
    if (item.floating) collectShortcuts(*item.floating, out);
  }

  static Item* firstButton(Item& item) {
    if (isButton(item.kind) && gtk_widget_get_sensitive(item.widget)) return &item;
    for (auto& c : item.children) {
      if (Item* b = firstButton(*c)) return b;
    }
    return nullptr;
  }

  // Only the top dialog takes input; under a dialog nothing can be focused
  // or clicked, so Tab stays inside it.
  void arrangeInput() {
    modalLayers.clear();
    shortcutButtons.clear();
    if (!root) return;
    Item* content = nullptr;
    if (root->kind == NodeKind::Application) {
      for (std::size_t i = 0; i < root->children.size(); ++i) {
        Item* c = root->children[i].get();
        if (i == 0 && c->kind != NodeKind::ModalLayer) {
          content = c;
        } else if (c->kind == NodeKind::ModalLayer) {
          modalLayers.push_back(c);
        }
      }
    } else {
      content = root.get();
    }
    if (content) collectShortcuts(*content, shortcutButtons);
    if (content) coverLayers(*content);
    const bool dialogOpen = !modalLayers.empty();
    if (content) {
      gtk_widget_set_can_focus(content->widget, !dialogOpen);
      gtk_widget_set_can_target(content->widget, !dialogOpen);
    }
    for (std::size_t i = 0; i < modalLayers.size(); ++i) {
      const bool top = i + 1 == modalLayers.size();
      gtk_widget_set_can_focus(modalLayers[i]->widget, top);
      gtk_widget_set_can_target(modalLayers[i]->widget, top);
    }
  }

  // An opaque layer over the whole stack (the connection panel's backdrop)
  // hides what lies beneath it: those layers take no focus, no pointer and
  // are not presented to screen readers, so Tab cannot wander into a page
  // that nobody can see.
  static bool coversAll(const Item& layer) {
    if (layer.kind != NodeKind::Fill || layer.children.empty()) return false;
    const Item& inside = *layer.children.front();
    return inside.kind == NodeKind::ColoredBox && (inside.applied.background >> 24) == 0xFF;
  }

  static void setInert(GtkWidget* w, bool inert) {
    gtk_widget_set_can_focus(w, !inert);
    gtk_widget_set_can_target(w, !inert);
    gtk_accessible_update_state(GTK_ACCESSIBLE(w), GTK_ACCESSIBLE_STATE_HIDDEN, inert, -1);
  }

  void coverLayers(Item& item) {
    if (item.kind == NodeKind::Stack) {
      std::size_t firstShown = 0;
      for (std::size_t i = item.children.size(); i-- > 0;) {
        if (coversAll(*item.children[i])) {
          firstShown = i;
          break;
        }
      }
      for (std::size_t i = 0; i < item.children.size(); ++i) setInert(item.children[i]->widget, i < firstShown);
    }
    for (auto& child : item.children) coverLayers(*child);
  }

  std::vector<std::uint64_t> layerSerials() const {
    std::vector<std::uint64_t> serials;
    for (const Item* layer : modalLayers) serials.push_back(layer->serial);
    return serials;
  }

  void moveFocus(const std::vector<std::uint64_t>& layersBefore) {
    if (!modalLayers.empty()) {
      Item* top = modalLayers.back();
      const bool newTop = layersBefore.empty() || layersBefore.back() != top->serial;
      if (newTop) {
        if (layersBefore.empty()) {
          GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window));
          g_set_weak_pointer(&focusBeforeDialog, focus);
        }
        if (Item* b = firstButton(*top)) gtk_widget_grab_focus(b->widget);
      }
      return;
    }
    if (!layersBefore.empty()) {
      // The last dialog closed: focus goes back where it was.
      GtkWidget* previous = focusBeforeDialog;
      g_clear_weak_pointer(&focusBeforeDialog);
      if (previous && gtk_widget_get_root(previous) == GTK_ROOT(window) && gtk_widget_get_mapped(previous)) {
        gtk_widget_grab_focus(previous);
      }
    }
    if (pendingFocus) {
      // A layer with controls (the connection panel) appeared: its first
      // control takes the focus, away from the page beneath it.
      if (Item* b = firstButton(*pendingFocus)) gtk_widget_grab_focus(b->widget);
    }
    // The focused control went away with its layer (the card after "Try
    // again"), or sits under a layer that now covers it: the keyboard must
    // not be left with nothing, so focus goes to the first thing that can
    // take it, the page when it is shown.
    if (!focusUsable(gtk_root_get_focus(GTK_ROOT(window)))) {
      gtk_widget_child_focus(GTK_WIDGET(window), GTK_DIR_TAB_FORWARD);
    }
  }

  bool focusInPage() const {
    for (GtkWidget* w = gtk_root_get_focus(GTK_ROOT(window)); w; w = gtk_widget_get_parent(w)) {
      if (gtk_widget_has_css_class(w, kindClass(NodeKind::WebViewSurface))) return true;
    }
    return false;
  }

  bool focusUsable(GtkWidget* focus) const {
    if (!focus || gtk_widget_get_root(focus) != GTK_ROOT(window) || !gtk_widget_get_mapped(focus)) return false;
    for (GtkWidget* w = focus; w; w = gtk_widget_get_parent(w)) {
      if (!gtk_widget_get_can_focus(w) || !gtk_widget_get_sensitive(w)) return false;
    }
    return true;
  }
};

GtkRenderer::GtkRenderer(GtkWindow* window) : impl_(std::make_unique<Impl>()) {
  // Our own references: the window may be destroyed (closed) before we are.
  impl_->window = GTK_WINDOW(g_object_ref(window));
  impl_->display = GDK_DISPLAY(g_object_ref(gtk_widget_get_display(GTK_WIDGET(window))));
  gtk_widget_add_css_class(GTK_WIDGET(window), "vd-window");
  impl_->provider = gtk_css_provider_new();
  gtk_style_context_add_provider_for_display(impl_->display, GTK_STYLE_PROVIDER(impl_->provider),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  impl_->keys = GTK_EVENT_CONTROLLER(g_object_ref(gtk_event_controller_key_new()));
  gtk_event_controller_set_propagation_phase(impl_->keys, GTK_PHASE_CAPTURE);
  g_signal_connect(impl_->keys, "key-pressed", G_CALLBACK(Impl::onKey), impl_.get());
  gtk_widget_add_controller(GTK_WIDGET(window), impl_->keys);
}

GtkRenderer::~GtkRenderer() {
  Impl& d = *impl_;
  g_signal_handlers_disconnect_by_data(d.keys, &d);
  if (gtk_event_controller_get_widget(d.keys) == GTK_WIDGET(d.window)) {
    gtk_widget_remove_controller(GTK_WIDGET(d.window), d.keys);
  }
  g_object_unref(d.keys);
  g_clear_weak_pointer(&d.focusBeforeDialog);
  if (d.root && gtk_window_get_child(d.window) == d.root->widget) gtk_window_set_child(d.window, nullptr);
  d.root.reset();
  gtk_style_context_remove_provider_for_display(d.display, GTK_STYLE_PROVIDER(d.provider));
  g_object_unref(d.provider);
  g_object_unref(d.display);
  g_object_unref(d.window);
}

void GtkRenderer::render(const ui::Node& tree) {
  Impl& d = *impl_;
  // The theme comes first: every widget below reads its colours.
  if (tree.kind == NodeKind::Application) d.applyTheme(tree.theme);
  const std::vector<std::uint64_t> layersBefore = d.layerSerials();
  d.pendingFocus = nullptr;
  if (d.root && d.compatible(*d.root, tree)) {
    d.update(*d.root, tree);
  } else {
    if (d.root) gtk_window_set_child(d.window, nullptr);
    d.root = d.create(tree);
    gtk_window_set_child(d.window, d.root->widget);
  }
  d.reloadStyle();
  d.arrangeInput();
  d.moveFocus(layersBefore);
  d.pendingFocus = nullptr;
}

GtkWindow* GtkRenderer::window() const noexcept { return impl_->window; }
GtkWidget* GtkRenderer::rootWidget() const noexcept { return impl_->root ? impl_->root->widget : nullptr; }
std::size_t GtkRenderer::createdCount() const noexcept { return impl_->created; }
const std::string& GtkRenderer::styleSheet() const noexcept { return impl_->sheet; }

GtkWidget* findByClass(GtkWidget* root, const char* cssClass) {
  if (!root) return nullptr;
  if (gtk_widget_has_css_class(root, cssClass)) return root;
  for (GtkWidget* c = gtk_widget_get_first_child(root); c; c = gtk_widget_get_next_sibling(c)) {
    if (GtkWidget* found = findByClass(c, cssClass)) return found;
  }
  return nullptr;
}

}  // namespace vd::gtk
