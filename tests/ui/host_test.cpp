// The screen host: state objects survive rebuilds, steps redraw once and
// rebuild only what changed, removal disposes, and dialogs stack with only the
// top one taking input.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/tester.h"
#include "ui/screen.h"

namespace vd::ui {
namespace {

using testing::Tester;

struct Journal {
  int created = 0, initialised = 0, disposed = 0, builds = 0;
};

class Counter final : public StatefulScreen {
 public:
  explicit Counter(std::shared_ptr<Journal> j) : journal(std::move(j)) {}
  std::shared_ptr<StateBase> createState() const override;
  std::shared_ptr<Journal> journal;
};

class CounterState final : public State<Counter> {
 public:
  int value = 0;
  void bump() {
    setState([&] { ++value; });
  }

 protected:
  void initState() override { ++screen().journal->initialised; }
  void dispose() override { ++screen().journal->disposed; }
  Node build(BuildContext&) override {
    ++screen().journal->builds;
    Node button;
    button.kind = NodeKind::FilledButton;
    button.text = "count " + std::to_string(value);
    auto self = std::static_pointer_cast<CounterState>(shared_from_this());
    button.onPressed = [weak = std::weak_ptr<CounterState>(self)] {
      if (auto s = weak.lock()) s->bump();
    };
    return button;
  }
};

std::shared_ptr<StateBase> Counter::createState() const {
  ++journal->created;
  return std::make_shared<CounterState>();
}

// A stateless parent whose rebuilds hand out a new, equal child each time.
class Parent final : public Screen {
 public:
  explicit Parent(std::shared_ptr<Journal> j) : journal(std::move(j)) {}
  Node build(BuildContext&) const override { return stack({screenSlot(std::make_shared<Counter>(journal))}); }
  std::shared_ptr<Journal> journal;
};

TEST(Host, StepsRedrawOnceAndStateSurvivesRebuildsOfItsParent) {
  auto journal = std::make_shared<Journal>();
  Tester t;
  t.mount(std::make_shared<Parent>(journal));
  EXPECT_EQ(journal->builds, 1);
  ASSERT_NE(t.findText("count 0"), nullptr);

  t.press("count 0");
  EXPECT_NE(t.findText("count 1"), nullptr);
  EXPECT_EQ(journal->builds, 2);

  // Two steps before the loop runs merge into one redraw.
  const Node* button = t.findText("count 1");
  auto press = button->onPressed;
  press();
  press();
  t.pump();
  EXPECT_NE(t.findText("count 3"), nullptr);
  EXPECT_EQ(journal->builds, 3);
  EXPECT_EQ(journal->created, 1);
  EXPECT_EQ(journal->initialised, 1);
}

// A page surface whose source counts how often it is wired to its engine.
class CountingSource final : public SurfaceSource {
 public:
  int attached = 0;
  void* nativeView() const noexcept override { return nullptr; }

 protected:
  void onAttached() override { ++attached; }
};

// The button rebuilds the screen; the surface beside it keeps its source.
class PageScreen final : public Screen {
 public:
  PageScreen(std::shared_ptr<Journal> j, std::shared_ptr<CountingSource> s) : journal(std::move(j)), source(std::move(s)) {}
  Node build(BuildContext&) const override {
    Node surface;
    surface.kind = NodeKind::WebViewSurface;
    surface.surface = source;
    return stack({fill(std::move(surface)), screenSlot(std::make_shared<Counter>(journal))});
  }
  std::shared_ptr<Journal> journal;
  std::shared_ptr<CountingSource> source;
};

TEST(Host, ASurfaceIsAttachedOnceByItsFirstRender) {
  auto journal = std::make_shared<Journal>();
  auto source = std::make_shared<CountingSource>();
  Tester t;
  t.mount(std::make_shared<PageScreen>(journal, source));
  EXPECT_EQ(source->attached, 1);
  EXPECT_EQ(t.renderCount(), 1u);
  t.press("count 0");
  t.press("count 1");
  EXPECT_EQ(journal->builds, 3);
  EXPECT_EQ(source->attached, 1) << "rebuilds must not wire the engine again";
}

// A parent with a state of its own and a button that runs an empty step on
// it, to see which screens a step rebuilds.
class Outer final : public StatefulScreen {
 public:
  Outer(std::shared_ptr<Journal> own, std::shared_ptr<Journal> child)
      : journal(std::move(own)), inner(std::move(child)) {}
  std::shared_ptr<StateBase> createState() const override;
  std::shared_ptr<Journal> journal, inner;
};

class OuterState final : public State<Outer> {
 protected:
  Node build(BuildContext&) override {
    ++screen().journal->builds;
    Node touch;
    touch.kind = NodeKind::TextButton;
    touch.text = "touch";
    touch.onPressed = [weak = std::weak_ptr<StateBase>(shared_from_this())] {
      if (auto s = weak.lock()) static_cast<OuterState&>(*s).setState([] {});
    };
    // A new, equal child on every build, as the home screen hands one out.
    return column({std::move(touch), screenSlot(std::make_shared<Counter>(screen().inner))});
  }
};

std::shared_ptr<StateBase> Outer::createState() const { return std::make_shared<OuterState>(); }

// Fault guarded: every step rebuilt all screens from the root, not only the
// one whose state changed.
TEST(Host, AStepRebuildsItsOwnScreenAndWhatThatScreenHandsOutOnly) {
  auto outer = std::make_shared<Journal>();
  auto inner = std::make_shared<Journal>();
  Tester t;
  t.mount(std::make_shared<Outer>(outer, inner));
  using Builds = std::pair<int, int>;
  auto builds = [&] { return Builds{outer->builds, inner->builds}; };
  ASSERT_EQ(builds(), (Builds{1, 1}));

  t.press("count 0");
  EXPECT_NE(t.findText("count 1"), nullptr);
  EXPECT_EQ(builds(), (Builds{1, 2})) << "the child's step rebuilt its parent";

  BuildContext context(t.host(), nullptr);
  auto answer = showDialog<int>(context, [](std::function<void(int)>) {
    Node dialog;
    dialog.kind = NodeKind::AlertDialog;
    return dialog;
  });
  t.pump();
  t.tapBackdrop();
  EXPECT_TRUE(answer.done());
  EXPECT_EQ(builds(), (Builds{1, 2})) << "a dialog coming and going rebuilt a screen";

  // The parent's step hands out a new, equal child: it is built again with
  // the state it had.
  t.press("touch");
  EXPECT_EQ(builds(), (Builds{2, 3}));
  EXPECT_NE(t.findText("count 1"), nullptr);
  EXPECT_EQ(inner->created, 1);
}

TEST(Host, RemovalDisposesOnceAndLaterStepsChangeNothing) {
  auto journal = std::make_shared<Journal>();
  Tester t;
  t.mount(std::make_shared<Parent>(journal));
  auto press = t.findText("count 0")->onPressed;
  t.unmount();
  EXPECT_EQ(journal->disposed, 1);
  press();
  t.pump();
  EXPECT_EQ(journal->builds, 1);
  EXPECT_EQ(journal->disposed, 1);
}

struct DialogFixture {
  Tester tester;
  std::shared_ptr<Journal> journal = std::make_shared<Journal>();
  DialogFixture() { tester.mount(std::make_shared<Parent>(journal)); }

  async::Task<std::optional<std::string>> open(std::string name) {
    BuildContext context(tester.host(), nullptr);
    return showDialog<std::string>(context, [name](std::function<void(std::string)> close) {
      Node dialog;
      dialog.kind = NodeKind::AlertDialog;
      dialog.text = name;
      Node ok;
      ok.kind = NodeKind::TextButton;
      ok.text = "OK";
      ok.onPressed = [close, name] { close(name + " ok"); };
      dialog.children.push_back(ok);
      return dialog;
    });
  }
};

TEST(Host, StackedDialogsAnswerTopFirstAndBackdropGivesNoValue) {
  DialogFixture f;
  auto first = f.open("first");
  auto second = f.open("second");
  f.tester.pump();
  ASSERT_EQ(f.tester.dialogCount(), 2u);
  EXPECT_EQ(f.tester.topDialog()->text, "second");

  f.tester.press("OK");  // only the top dialog takes input
  ASSERT_TRUE(second.done());
  EXPECT_EQ(second.result(), std::optional<std::string>("second ok"));
  EXPECT_FALSE(first.done());
  EXPECT_EQ(f.tester.topDialog()->text, "first");

  f.tester.tapBackdrop();
  ASSERT_TRUE(first.done());
  EXPECT_EQ(first.result(), std::nullopt);
  EXPECT_EQ(f.tester.dialogCount(), 0u);
}

TEST(Host, DialogOpenAtRemovalEndsInsteadOfWaitingForever) {
  DialogFixture f;
  auto open = f.open("left open");
  f.tester.pump();
  f.tester.unmount();
  ASSERT_TRUE(open.done());
  EXPECT_EQ(open.result(), std::nullopt);
}

}  // namespace
}  // namespace vd::ui
