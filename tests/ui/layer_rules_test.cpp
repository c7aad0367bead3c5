// The window's layer rules on a host tree of the test's own: which layers
// are hidden or inert, and where the keyboard goes after a render.
#include "ui/layer_rules.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vd::ui {
namespace {

// Both colours are white and differ only in the top byte, 0xFF against 0x80, so a case that swaps
// one for the other changes the opacity and nothing else.
constexpr Argb kOpaque = 0xFFFFFFFF;
constexpr Argb kTranslucent = 0x80FFFFFF;

// A host's element as the rules read it, named so that a test can say
// which one it expected.
struct Fake {
  NodeKind kind = NodeKind::Stack;
  std::string name;
  // An element that el() alone builds keeps 0, whose top byte is 0 too. Only box() gives an
  // element a colour that can cover what lies beneath.
  Argb background = 0;
  // Bottom first: in a Stack, index 0 is the lowest layer and the last child is drawn over the
  // others.
  std::vector<std::unique_ptr<Fake>> children;
};

// The rules are templates over the element type, and no test calls this by name. It has to stay in
// the namespace of Fake, where argument-dependent lookup finds it.
Argb layerBackground(const Fake& e) { return e.background; }

// The children come as a parameter pack taken by value, because a unique_ptr can be moved but not
// copied and an initializer list would only allow copies. The comma fold appends them left to
// right, so the order of the arguments is the Z order, bottom first.
template <typename... Children>
std::unique_ptr<Fake> el(NodeKind kind, std::string name, Children... children) {
  auto e = std::make_unique<Fake>();
  e->kind = kind;
  e->name = std::move(name);
  (e->children.push_back(std::move(children)), ...);
  return e;
}

std::unique_ptr<Fake> box(std::string name, Argb background) {
  auto e = el(NodeKind::ColoredBox, std::move(name));
  e->background = background;
  return e;
}

// A layer over a whole stack with a box of `background` in it (a panel's backdrop).
std::unique_ptr<Fake> backdrop(std::string name, Argb background) {
  // The name is copied, not moved: the same call also reads it for the box, and the order in which
  // arguments are evaluated is not fixed. backdrop("b", c) gives a Fill "b" that holds a
  // ColoredBox "b box".
  return el(NodeKind::Fill, name, box(name + " box", background));
}

std::unique_ptr<Fake> page(std::string name) { return el(NodeKind::WebViewSurface, std::move(name)); }

// A layer covers what is beneath it only if it is a Fill whose direct child is a box with an
// opaque background. The expected index is that of the topmost such layer, or 0 when none covers.
// In "several cover" the layers a to e have the indices 0 to 4, both b (1) and d (3) cover, and d
// wins, so 3 is expected.
TEST(LayerRules, TheTopmostOpaqueFillLayerIsTheFirstOneShown) {
  struct Case {
    const char* name;
    std::unique_ptr<Fake> stack;
    std::size_t firstShown;
  };
  // A plain array, since its elements are initialised in place. A vector filled from a braced list
  // would have to copy each Case, which the unique_ptr in it forbids.
  Case cases[] = {
      {"no layer covers", el(NodeKind::Stack, "s", page("a"), el(NodeKind::Fill, "b", el(NodeKind::Card, "card"))), 0},
      {"an opaque backdrop", el(NodeKind::Stack, "s", page("a"), backdrop("b", kOpaque), el(NodeKind::Fill, "c")), 1},
      {"a translucent backdrop lets the page be seen",
       el(NodeKind::Stack, "s", page("a"), backdrop("b", kTranslucent)), 0},
      {"a Fill without a child", el(NodeKind::Stack, "s", page("a"), el(NodeKind::Fill, "b")), 0},
      {"an opaque box outside a Fill",
       el(NodeKind::Stack, "s", page("a"), el(NodeKind::TopEdge, "b", box("b box", kOpaque))), 0},
      {"an opaque box that is not the Fill's child",
       el(NodeKind::Stack, "s", page("a"), el(NodeKind::Fill, "b", el(NodeKind::Center, "c", box("d", kOpaque)))), 0},
      {"several cover: the topmost",
       el(NodeKind::Stack, "s", page("a"), backdrop("b", kOpaque), page("c"), backdrop("d", kOpaque), page("e")), 3},
      {"the bottom layer itself covers", el(NodeKind::Stack, "s", backdrop("a", kOpaque), page("b")), 0},
      {"an empty stack", el(NodeKind::Stack, "s"), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(firstShownLayer(*c.stack), c.firstShown) << c.name;
}

TEST(LayerRules, TheWindowSplitsIntoItsContentAndTheOpenDialogsBottomFirst) {
  struct Case {
    const char* name;
    std::unique_ptr<Fake> root;
    // Compared with the name of the content element, where a null content reads as "". An element
    // used here as content therefore needs a name that is not empty.
    std::string content;  // empty: none
    std::vector<std::string> dialogs;
  };
  Case cases[] = {
      {"content alone", el(NodeKind::Application, "app", el(NodeKind::Stack, "home")), "home", {}},
      {"content and two dialogs",
       el(NodeKind::Application, "app", el(NodeKind::Stack, "home"), el(NodeKind::ModalLayer, "d1"),
          el(NodeKind::ModalLayer, "d2")),
       "home",
       {"d1", "d2"}},
      {"only a later child that is a dialog counts",
       el(NodeKind::Application, "app", el(NodeKind::Stack, "home"), el(NodeKind::Stack, "other"),
          el(NodeKind::ModalLayer, "d1")),
       "home",
       {"d1"}},
      {"a dialog in the content's place is a dialog",
       el(NodeKind::Application, "app", el(NodeKind::ModalLayer, "d1")), "", {"d1"}},
      {"a root that is not an Application is all content",
       el(NodeKind::Stack, "root", page("p"), el(NodeKind::ModalLayer, "d1")), "root", {}},
  };
  for (const auto& c : cases) {
    const WindowLayers<Fake> layers = windowLayers(c.root.get());
    EXPECT_EQ(layers.content ? layers.content->name : "", c.content) << c.name;
    std::vector<std::string> dialogs;
    for (const Fake* d : layers.dialogs) dialogs.push_back(d->name);
    EXPECT_EQ(dialogs, c.dialogs) << c.name;
    // The dialogs are listed bottom first, so the last one is the top. With "d1" and "d2" open,
    // "d2" is both the top dialog and the focus scope; with no dialog open the scope falls back to
    // the content.
    Fake* top = c.dialogs.empty() ? nullptr : layers.dialogs.back();
    EXPECT_EQ(layers.topDialog(), top) << c.name;
    EXPECT_EQ(layers.focusScope(), top ? top : layers.content) << c.name;
  }
  // A null root, as before a first render, must give a null scope and not be dereferenced. The
  // template argument is spelled out because nullptr has no element type to deduce it from.
  EXPECT_EQ(windowLayers<Fake>(nullptr).focusScope(), nullptr);
}

// The tests expect three of the four combinations: live (neither), inert only, and both. What is
// covered is expected to be inert as well, since a layer that cannot be seen must not take input.
struct Mark {
  bool inert = false;
  bool covered = false;
  friend bool operator==(const Mark&, const Mark&) = default;
};
// GoogleTest finds this by argument-dependent lookup and uses it when two Marks maps differ.
// `covered` is asked first because a hidden element is inert too and would otherwise print as
// "inert".
void PrintTo(const Mark& m, std::ostream* os) { *os << (m.covered ? "hidden" : m.inert ? "inert" : "live"); }
using Marks = std::map<std::string, Mark>;

// Runs the rules over a tree and collects what they report, keyed by name. Names must therefore be
// unique within a tree: emplace refuses a second entry, and the check on it turns both a double
// visit and a reused name into a failure.
Marks marksOf(Fake& root) {
  Marks marks;
  markLayers(windowLayers(&root), [&](Fake& e, bool inert, bool covered) {
    EXPECT_TRUE(marks.emplace(e.name, Mark{inert, covered}).second) << e.name << " marked twice";
  });
  return marks;
}

// The workspace's shape: the page with the progress bar and a snackbar
// over it, and the "Workspace unavailable" panel on its opaque backdrop;
// the panel holds a nested stack of its own.
std::unique_ptr<Fake> workspace(bool panel) {
  auto stack =
      el(NodeKind::Stack, "stack", page("page"), el(NodeKind::TopEdge, "bar"), el(NodeKind::Snackbar, "snack"));
  // These two go in after the snackbar, at the indices 3 and 4. The backdrop at 3 thus covers the
  // page, the bar and the snackbar at 0 to 2, while the panel at 4 stays above it.
  if (panel) {
    stack->children.push_back(backdrop("backdrop", kOpaque));
    stack->children.push_back(el(NodeKind::Fill, "panel",
                                 el(NodeKind::Column, "column", el(NodeKind::FilledButton, "retry"),
                                    el(NodeKind::Stack, "inner", page("inner page"), page("inner top")))));
  }
  return stack;
}

template <typename... Dialogs>
std::unique_ptr<Fake> window(bool panel, Dialogs... dialogs) {
  // The content must come first and the dialogs after it, bottom first. The workspace stack sits
  // one level down, inside the Fill, so the rules have to descend from the content to find the
  // layers.
  return el(NodeKind::Application, "app", el(NodeKind::Fill, "content", workspace(panel)), std::move(dialogs)...);
}

// Only the ModalLayer is expected to get a mark. The alert and its button are missing from the
// expected maps, so a mark on either of them would fail the comparison.
std::unique_ptr<Fake> dialog(const std::string& name) {
  return el(NodeKind::ModalLayer, name,
            el(NodeKind::AlertDialog, name + " alert", el(NodeKind::TextButton, name + " ok")));
}

// Marks are expected on the content, on the layers of each stack inside it and on the dialogs, but
// not on "app", "stack", "column" or "retry". An open dialog makes everything beneath it inert;
// the opaque backdrop hides the layers below it with or without a dialog. With the panel and "d1"
// open, "page" is hidden while "panel" is only inert.
TEST(LayerRules, OnlyTheTopDialogAndWhatNoLayerCoversTakeInput) {
  const Mark live{}, inert{true, false}, hidden{true, true};
  struct Case {
    const char* name;
    std::unique_ptr<Fake> root;
    Marks expected;  // every element marked, and nothing else
  };
  Case cases[] = {
      {"the page alone", window(false),
       {{"content", live}, {"page", live}, {"bar", live}, {"snack", live}}},
      {"the panel's backdrop hides what lies beneath it",
       window(true),
       {{"content", live}, {"page", hidden}, {"bar", hidden}, {"snack", hidden}, {"backdrop", live},
        {"panel", live}, {"inner page", live}, {"inner top", live}}},
      {"under a dialog the content is inert but still seen",
       window(false, dialog("d1")),
       {{"content", inert}, {"page", inert}, {"bar", inert}, {"snack", inert}, {"d1", live}}},
      {"a dialog over the panel: beneath the backdrop still hidden",
       window(true, dialog("d1")),
       {{"content", inert}, {"page", hidden}, {"bar", hidden}, {"snack", hidden}, {"backdrop", inert},
        {"panel", inert}, {"inner page", inert}, {"inner top", inert}, {"d1", live}}},
      {"only the top one of stacked dialogs",
       window(false, dialog("d1"), dialog("d2")),
       {{"content", inert}, {"page", inert}, {"bar", inert}, {"snack", inert}, {"d1", inert}, {"d2", live}}},
  };
  for (auto& c : cases) EXPECT_EQ(marksOf(*c.root), c.expected) << c.name;
}

TEST(LayerRules, NestedStacksInheritWhatCoversThemAndCoverTheirOwnLayers) {
  // An outer stack whose lower layer holds a stack with a cover of its own.
  auto root = el(NodeKind::Stack, "outer",
                 el(NodeKind::Fill, "lower",
                    el(NodeKind::Stack, "inner", page("inner page"), backdrop("inner backdrop", kOpaque),
                       page("inner top"))),
                 page("upper"));
  const Mark live{}, hidden{true, true};
  // Nothing covers in the outer stack, because the child of "lower" is a Stack and not a box. In
  // the inner stack the backdrop at index 1 hides "inner page" at 0 and leaves "inner top" at 2
  // live.
  EXPECT_EQ(marksOf(*root), (Marks{{"outer", live},
                                   {"lower", live},
                                   {"inner page", hidden},
                                   {"inner backdrop", live},
                                   {"inner top", live},
                                   {"upper", live}}));

  // The same stack under a layer that covers the outer one: all of it hidden,
  // its own top layer too.
  root->children.insert(root->children.begin() + 1, backdrop("outer backdrop", kOpaque));
  // The outer order is now "lower", "outer backdrop", "upper", so the first layer shown is 1.
  // Hiding "lower" must reach down through it: "inner backdrop" and "inner top" were live a moment
  // ago and change only because of what covers their ancestor.
  const Marks marks = marksOf(*root);
  for (const char* name : {"lower", "inner page", "inner backdrop", "inner top"}) {
    EXPECT_EQ(marks.at(name), hidden) << name;
  }
  EXPECT_EQ(marks.at("outer backdrop"), live);
  EXPECT_EQ(marks.at("upper"), live);
}

// markLayers accepts a callback with or without the third argument. The tree has a panel and two
// dialogs, so it holds hidden, inert and live elements at once, and a difference in any of them
// shows up between the two maps.
TEST(LayerRules, AMarkWithoutTheCoveredArgumentGetsTheSameInertness) {
  auto root = window(true, dialog("d1"), dialog("d2"));
  std::map<std::string, bool> two;
  markLayers(windowLayers(root.get()), [&](Fake& e, bool inert) { two[e.name] = inert; });
  std::map<std::string, bool> three;
  for (const auto& [name, mark] : marksOf(*root)) three[name] = mark.inert;
  EXPECT_EQ(two, three);
}

// Three conditions must hold together: the parent is a Stack, the index is above 0, and the kind
// is not one that leaves the keyboard alone. The cases break one condition at a time, so a Fill
// takes the keyboard at index 1 of a Stack but not at index 0 or in a Column.
TEST(LayerRules, OnlyALayerOverOthersThatMayHoldControlsTakesTheKeyboard) {
  struct Case {
    const char* name;
    NodeKind parent;
    std::size_t index;
    NodeKind kind;
    bool takes;
  };
  const Case cases[] = {
      {"a panel over the page", NodeKind::Stack, 1, NodeKind::Fill, true},
      {"a bar along the top", NodeKind::Stack, 3, NodeKind::TopEdge, true},
      {"the bottom layer covers nothing", NodeKind::Stack, 0, NodeKind::Fill, false},
      {"a row of a column", NodeKind::Column, 1, NodeKind::Fill, false},
      {"a dialog takes it by its own rule", NodeKind::Application, 1, NodeKind::ModalLayer, false},
      {"a snackbar only informs", NodeKind::Stack, 2, NodeKind::Snackbar, false},
      {"the find bar takes it itself when it opens", NodeKind::Stack, 2, NodeKind::FindBar, false},
      {"the link bubble takes no input", NodeKind::Stack, 2, NodeKind::LinkBubble, false},
  };
  for (const auto& c : cases) EXPECT_EQ(isFocusTakingLayer(c.parent, c.index, c.kind), c.takes) << c.name;
}

// The plan's steps in the order a host carries them out.
std::string steps(const FocusPlan& plan) {
  std::string out;
  auto add = [&](bool on, const char* step) {
    if (!on) return;
    if (!out.empty()) out += ' ';
    out += step;
  };
  // The order of the words is fixed here and not read from the plan, so the expected strings pin
  // down which flags are set. A new flag in the plan needs a line here, or no case will notice it.
  add(plan.remember, "remember");
  add(plan.enterTopDialog, "enter-dialog");
  add(plan.restoreRemembered, "restore");
  add(plan.enterNewLayer, "enter-layer");
  add(plan.settleOnFirstStop, "settle");
  return out;
}

TEST(LayerRules, TheKeyboardEntersANewTopDialogAndGoesBackWhenTheLastCloses) {
  struct Case {
    const char* name;
    // Ids of the open dialogs, bottom first, before and after a render. The last id is the top
    // dialog, and the plan turns on whether it changed: {1, 2} to {1} makes 1 the new top, so the
    // keyboard enters it.
    std::vector<std::uint64_t> before, after;
    bool newLayer;
    const char* expected;
  };
  // Remembering happens only on the way from no dialog to some, and restoring only on the way back
  // to none, so a second dialog does not overwrite the place remembered for the first. While the
  // same dialog stays on top the plan is empty, even if a panel appears beneath it.
  const Case cases[] = {
      {"the first dialog opens", {}, {1}, false, "remember enter-dialog"},
      {"a second one on top", {1}, {1, 2}, false, "enter-dialog"},
      {"the top one of two closes: the one beneath is the new top", {1, 2}, {1}, false, "enter-dialog"},
      {"one dialog gives way to another", {1}, {2}, false, "enter-dialog"},
      {"the last dialog closes", {1}, {}, false, "restore settle"},
      {"both close at once", {1, 2}, {}, false, "restore settle"},
      {"the last closes as a panel appears", {1}, {}, true, "restore enter-layer settle"},
      {"a panel appears", {}, {}, true, "enter-layer settle"},
      {"nothing changed", {}, {}, false, "settle"},
      {"a dialog stays open", {1}, {1}, false, ""},
      {"a panel appears beneath an open dialog", {1}, {1}, true, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(steps(planFocus(c.before, c.after, c.newLayer)), c.expected) << c.name;
}

}  // namespace
}  // namespace vd::ui
