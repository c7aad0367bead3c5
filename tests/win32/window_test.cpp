// The renderer on a window of its own: what it keeps from one render to the
// next, where it puts the page, and the keyboard and pointer as the window
// procedure hands them over.
#include <gtest/gtest.h>

#include <windows.h>
#include <uiautomationcore.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/brand_theme.h"
#include "app/dedurud_azu.h"
#include "com/ptr.h"
#include "support/scripted_webview.h"
#include "support/window_composite.h"
#include "support/tester.h"
#include "ui/node.h"
#include "webview/controller.h"
#include "webview/webview2/hosted_view.h"
#include "win32/overlay.h"
#include "win32/renderer.h"
#include "win32/uia_patterns.h"

namespace vd::testing {
namespace {

using ui::Node;
using ui::NodeKind;

ATOM registerClass(const wchar_t* name, WNDPROC proc) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = name;
  return RegisterClassW(&wc);
}

// A plain window whose procedure hands every message to the renderer first.
class TestWindow {
 public:
  TestWindow(int width, int height) {
    static const ATOM atom = registerClass(L"VelorinRendererTest", &TestWindow::proc);
    EXPECT_NE(atom, 0);
    // Not shown: the renderer reads the client size, which a hidden window has too.
    hwnd = CreateWindowExW(0, L"VelorinRendererTest", L"", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0, 100, 100,
                           nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    EXPECT_NE(hwnd, nullptr);
    RECT frame{0, 0, width, height};
    AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0);
    SetWindowPos(hwnd, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top, SWP_NOZORDER | SWP_NOMOVE);
    renderer = std::make_unique<win32::Win32Renderer>(hwnd);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(renderer.get()));
  }
  ~TestWindow() {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    renderer.reset();
    DestroyWindow(hwnd);
  }

  void key(WPARAM vk, bool shift = false, bool ctrl = false) {
    BYTE state[256]{};
    GetKeyboardState(state);
    state[VK_SHIFT] = shift ? 0x80 : 0;
    state[VK_CONTROL] = ctrl ? 0x80 : 0;
    SetKeyboardState(state);
    SendMessageW(hwnd, WM_KEYDOWN, vk, 1);
    state[VK_SHIFT] = 0;
    state[VK_CONTROL] = 0;
    SetKeyboardState(state);
  }
  // WM_CHAR, one UTF-16 unit each, as TranslateMessage sends them.
  void type(const std::wstring& units) {
    for (wchar_t unit : units) SendMessageW(hwnd, WM_CHAR, unit, 1);
  }
  void altLeft() { SendMessageW(hwnd, WM_SYSKEYDOWN, VK_LEFT, 1 | (1 << 29)); }
  void moveTo(int x, int y) { SendMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(x, y)); }
  void click(int x, int y) {
    moveTo(x, y);
    SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    SendMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
  }

  HWND hwnd = nullptr;
  std::unique_ptr<win32::Win32Renderer> renderer;

 private:
  static LRESULT CALLBACK proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* r = reinterpret_cast<win32::Win32Renderer*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    LRESULT result = 0;
    if (r && r->handleMessage(message, wParam, lParam, &result)) return result;
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }
};

Node node(NodeKind kind) {
  Node n;
  n.kind = kind;
  return n;
}

Node button(NodeKind kind, std::string label, std::function<void()> onPressed) {
  Node b = node(kind);
  b.text = std::move(label);
  b.onPressed = std::move(onPressed);
  return b;
}

std::shared_ptr<const ui::Theme> theme() {
  static const auto t = std::make_shared<const ui::Theme>(app::makeBrandTheme());
  return t;
}

// The placement the renderer hands the page, as a record.
class FakePage final : public webview::webview2::HostedView {
 public:
  void setBounds(RECT b) override {
    bounds = b;
    ++boundsCalls;
  }
  void setVisible(bool v) override { visible = v; }
  void setRasterizationScale(double s) override { scale = s; }
  void parentWindowMoved() override { ++moves; }

  RECT bounds{};
  int boundsCalls = 0;
  int moves = 0;
  bool visible = false;
  double scale = 0;
};

class FakeSource final : public ui::SurfaceSource {
 public:
  void* nativeView() const noexcept override {
    return static_cast<webview::webview2::HostedView*>(const_cast<FakePage*>(&page));
  }
  // The keyboard handed to the page, and the page letting it go.
  void focus(ui::PageEntry where) override { entries.push_back(where); }
  void leave(ui::TabDirection direction) { focusLeft(direction); }
  FakePage page;
  std::vector<ui::PageEntry> entries;
};

// An application: content = a stack with the page, optional layers above it
// (a bar, an opaque cover), a floating Back; dialogs on top.
struct Scene {
  std::shared_ptr<FakeSource> source = std::make_shared<FakeSource>();
  std::shared_ptr<ui::SurfaceSource> pageWindow;  // instead of `source`: a page with a window
  bool bar = false;
  bool cover = false;
  bool back = true;
  bool page = true;
  bool controls = true;  // a layer of buttons over the page
  int dialogs = 0;
  std::vector<std::string> pressed;
  // A find bar over the page, and what it hears.
  bool findBar = false;
  bool findOpen = false;
  std::string findText;
  std::string findCount;
  std::vector<std::string> typed;
  std::vector<ui::Shortcut> findKeys;

  std::function<void()> press(std::string name) {
    return [this, name] { pressed.push_back(name); };
  }

  Node build() {
    Node app = node(NodeKind::Application);
    app.theme = theme();
    app.text = "Velorin Duvoru";
    std::vector<Node> layers;
    if (page) {
      Node surface = node(NodeKind::WebViewSurface);
      surface.surface = pageWindow ? pageWindow : source;
      layers.push_back(ui::fill(std::move(surface)));
    }
    if (bar) {
      Node b = node(NodeKind::LinearProgress);
      b.size = 3;
      layers.push_back(ui::topEdge(std::move(b)));
    }
    if (controls) {
      Node row = ui::column({button(NodeKind::FilledButton, "One", press("One")),
                             button(NodeKind::OutlinedButton, "Two", press("Two")),
                             button(NodeKind::TextButton, "Off", nullptr)});
      layers.push_back(ui::center(ui::widthLimit(200, std::move(row))));
    }
    if (findBar) {
      Node find = node(NodeKind::FindBar);
      find.label = "Find in page";
      find.text = findText;
      find.secondaryText = findCount;
      find.expand = findOpen;
      find.onTextChanged = [this](const std::string& text) { typed.push_back(text); };
      find.onShortcut = [this](ui::Shortcut key) { findKeys.push_back(key); };
      find.onPressed = press("close find");
      layers.push_back(std::move(find));
    }
    if (cover) {
      Node card = node(NodeKind::Card);
      card.background = 0xFFFFFFFF;
      card.alert = true;
      card.children.push_back(ui::column({button(NodeKind::FilledButton, "Try again", press("Try again"))}));
      layers.push_back(ui::fill(ui::coloredBox(0xFFF7FAFC, ui::center(ui::widthLimit(300, std::move(card))))));
    }
    Node frame = node(NodeKind::AppFrame);
    frame.background = 0xFFF7FAFC;
    frame.children.push_back(ui::stack(std::move(layers)));
    if (back) {
      Node fab = button(NodeKind::SmallFab, "Back", press("Back"));
      fab.icon = "arrow_back";
      fab.shortcut = ui::Shortcut::historyBack;
      frame.floating = std::make_shared<Node>(std::move(fab));
    }
    app.children.push_back(std::move(frame));
    for (int i = 0; i < dialogs; ++i) {
      Node layer = node(NodeKind::ModalLayer);
      layer.onPressed = press("dismiss " + std::to_string(i));
      Node dialog = node(NodeKind::AlertDialog);
      dialog.text = "Use the microphone?";
      dialog.children.push_back(button(NodeKind::TextButton, "Deny", press("Deny")));
      dialog.children.push_back(button(NodeKind::FilledButton, "Allow", press("Allow")));
      layer.children.push_back(std::move(dialog));
      app.children.push_back(std::move(layer));
    }
    return app;
  }
};

TEST(Win32Renderer, ARebuildCreatesOnlyWhatIsNewAndThePageKeepsItsPlacement) {
  TestWindow win(640, 480);
  Scene scene;
  win.renderer->render(scene.build());
  const FakePage& page = scene.source->page;
  EXPECT_TRUE(page.visible);
  EXPECT_EQ(page.bounds.right, 640);
  EXPECT_EQ(page.bounds.bottom, 480);
  EXPECT_EQ(page.scale, 1.0);
  const auto created = win.renderer->createdCount();
  const int placements = page.boundsCalls;

  win.renderer->render(scene.build());
  EXPECT_EQ(win.renderer->createdCount(), created) << "an unchanged tree creates nothing";
  scene.bar = true;  // a layer inserted above the page
  win.renderer->render(scene.build());
  // The bar's TopEdge and bar are new; the layers after it are new at their
  // new positions (matched by position and kind), the page is not.
  EXPECT_LE(win.renderer->createdCount() - created, 2u + 7u);
  EXPECT_EQ(page.boundsCalls, placements) << "the page was placed again though nothing moved";
  EXPECT_TRUE(page.visible);

  // Another source is another page: the old one is hidden, the new one shown.
  Scene other;
  other.bar = true;
  win.renderer->render(other.build());
  EXPECT_FALSE(page.visible);
  EXPECT_TRUE(other.source->page.visible);
  // The page's node leaves the tree: hidden.
  other.page = false;
  win.renderer->render(other.build());
  EXPECT_FALSE(other.source->page.visible);
}

// Fault: the engine never heard that the window moved, and opened its select
// lists, the IME's window and its dialogs where the window used to be.
TEST(Win32Renderer, ThePageIsToldWhenTheWindowMoves) {
  TestWindow win(640, 480);
  Scene scene;
  win.renderer->render(scene.build());
  const FakePage& page = scene.source->page;
  const int before = page.moves;
  SetWindowPos(win.hwnd, nullptr, 120, 80, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_GT(page.moves, before);
}

TEST(Win32Renderer, ThePageHidesUnderAnOpaqueLayerAndUnderADialogAndFollowsTheDpi) {
  TestWindow win(640, 480);
  Scene scene;
  win.renderer->render(scene.build());
  const FakePage& page = scene.source->page;
  ASSERT_TRUE(page.visible);
  scene.cover = true;
  win.renderer->render(scene.build());
  EXPECT_FALSE(page.visible) << "the card would be drawn beneath the page's window";
  scene.cover = false;
  scene.dialogs = 1;
  win.renderer->render(scene.build());
  EXPECT_FALSE(page.visible) << "the dialog would be drawn beneath the page's window";
  scene.dialogs = 0;
  win.renderer->render(scene.build());
  EXPECT_TRUE(page.visible);

  // WM_DPICHANGED: laid out again at 144 DPI, the page told its new scale.
  RECT suggested{0, 0, 960, 720};
  LRESULT result = 0;
  win.renderer->handleMessage(WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested), &result);
  EXPECT_EQ(win.renderer->dpi(), 144u);
  EXPECT_EQ(page.scale, 1.5);
  EXPECT_EQ(page.bounds.right, 640) << "the client area has not changed yet: the same physical pixels";
  SetWindowPos(win.hwnd, nullptr, 0, 0, 100, 100, SWP_NOZORDER | SWP_NOMOVE);  // the owner applies a new size
  RECT client{};
  GetClientRect(win.hwnd, &client);
  EXPECT_EQ(page.bounds.right, client.right) << "WM_SIZE re-laid out the page";
}

TEST(Win32Renderer, TabWalksTheEnabledControlsAndEnterSpaceAndAltLeftPress) {
  TestWindow win(640, 480);
  Scene scene;
  win.renderer->render(scene.build());
  std::vector<std::string> order;
  for (int i = 0; i < 4; ++i) {
    win.key(VK_TAB);
    order.push_back(win.renderer->focusedName());
  }
  win.key(VK_TAB, true);
  order.push_back(win.renderer->focusedName());
  // The page ("") is a stop too, entered at its first element by Tab and at
  // its last by Shift+Tab.
  EXPECT_EQ(order, (std::vector<std::string>{"Two", "Back", "", "One", ""})) << "the disabled one is skipped";
  EXPECT_EQ(scene.source->entries, (std::vector<ui::PageEntry>{ui::PageEntry::first, ui::PageEntry::last}));
  win.key(VK_TAB);
  win.key(VK_RETURN);
  win.key(VK_TAB);
  win.key(VK_SPACE);
  win.altLeft();
  EXPECT_EQ(scene.pressed, (std::vector<std::string>{"One", "Two", "Back"}));
}

TEST(Win32Renderer, ADialogTakesTheFocusKeepsTabAndEscapeClosesItAndFocusGoesBack) {
  TestWindow win(640, 480);
  Scene scene;
  win.renderer->render(scene.build());
  win.key(VK_TAB);
  ASSERT_EQ(win.renderer->focusedName(), "Two");
  scene.dialogs = 2;
  win.renderer->render(scene.build());
  EXPECT_EQ(win.renderer->focusedName(), "Deny") << "the top dialog's first action";
  std::vector<std::string> seen;
  for (int i = 0; i < 3; ++i) {
    win.key(VK_TAB);
    seen.push_back(win.renderer->focusedName());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"Allow", "Deny", "Allow"})) << "Tab stays in the top dialog";
  win.altLeft();
  win.key(VK_ESCAPE);
  EXPECT_EQ(scene.pressed, (std::vector<std::string>{"dismiss 1"})) << "only the top layer, and no Back under it";
  // A click on the dialog does not dismiss; one on the dim area does.
  win.click(320, 240);
  win.click(5, 5);
  EXPECT_EQ(scene.pressed, (std::vector<std::string>{"dismiss 1", "dismiss 1"}));
  scene.dialogs = 0;
  win.renderer->render(scene.build());
  EXPECT_EQ(win.renderer->focusedName(), "Two") << "focus returns where it was";
}

TEST(Win32Renderer, TheCardTakesTheFocusAndTheControlsUnderItTakeNothing) {
  TestWindow win(640, 480);
  Scene scene;
  win.renderer->render(scene.build());
  scene.cover = true;
  win.renderer->render(scene.build());
  EXPECT_EQ(win.renderer->focusedName(), "Try again");
  std::vector<std::string> seen;
  for (int i = 0; i < 4; ++i) {
    win.key(VK_TAB);
    seen.push_back(win.renderer->focusedName());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"Back", "Try again", "Back", "Try again"})) << "nothing under the cover";
  scene.cover = false;
  win.renderer->render(scene.build());
  EXPECT_EQ(win.renderer->focusedName(), "") << "the card went: the first stop, the page, takes the keyboard";
  EXPECT_EQ(scene.source->entries.back(), ui::PageEntry::resume);
}

// The page's keyboard, which the engine keeps in its own window: the page
// has it at start, Tab leaves it for the window's controls and comes back
// round into it, a dialog or the card that took it gives it back, and so
// does the window when it is active again. Fault: the keyboard stranded in
// the page (no way to Back) or in the window (the page never gets it).
TEST(Win32Renderer, ThePageTakesTurnsWithTheControlsInTheTabOrder) {
  TestWindow win(640, 480);
  Scene scene;
  scene.controls = false;
  using ui::PageEntry;
  auto& entries = scene.source->entries;
  win.renderer->render(scene.build());
  EXPECT_EQ(entries, std::vector<PageEntry>{PageEntry::resume}) << "the page has the keyboard at start";
  EXPECT_EQ(win.renderer->focusedName(), "");

  scene.source->leave(ui::TabDirection::forward);
  EXPECT_EQ(win.renderer->focusedName(), "Back") << "Tab past the page's last element";
  win.key(VK_TAB);
  EXPECT_EQ(entries.back(), PageEntry::first);
  scene.source->leave(ui::TabDirection::backward);
  EXPECT_EQ(win.renderer->focusedName(), "Back") << "Shift+Tab past the page's first element, round";
  win.key(VK_TAB, true);
  EXPECT_EQ(entries.back(), PageEntry::last);
  EXPECT_EQ(entries.size(), 3u);

  LRESULT result = 0;
  EXPECT_TRUE(win.renderer->handleMessage(WM_ACTIVATE, WA_ACTIVE, 0, &result)) << "Alt+Tab back";
  EXPECT_EQ(entries.back(), PageEntry::resume);
  EXPECT_FALSE(win.renderer->handleMessage(WM_ACTIVATE, WA_INACTIVE, 0, &result));

  for (auto layer : {&Scene::dialogs, static_cast<int Scene::*>(nullptr)}) {
    const auto before = entries.size();
    if (layer) {
      scene.dialogs = 1;
    } else {
      scene.cover = true;
    }
    win.renderer->render(scene.build());
    EXPECT_NE(win.renderer->focusedName(), "");
    EXPECT_EQ(entries.size(), before);
    scene.dialogs = 0;
    scene.cover = false;
    win.renderer->render(scene.build());
    EXPECT_EQ(win.renderer->focusedName(), "");
    EXPECT_EQ(entries.size(), before + 1);
    EXPECT_EQ(entries.back(), PageEntry::resume) << "the layer gave the page its keyboard back";
  }

  // With Back focused, the window keeps the keyboard when it is active again.
  scene.source->leave(ui::TabDirection::forward);
  EXPECT_FALSE(win.renderer->handleMessage(WM_ACTIVATE, WA_ACTIVE, 0, &result));
  EXPECT_EQ(win.renderer->focusedName(), "Back");

  // A page alone goes round into itself.
  scene.back = false;
  win.renderer->render(scene.build());
  scene.source->leave(ui::TabDirection::forward);
  EXPECT_EQ(entries.back(), PageEntry::first);
}

TEST(Win32Renderer, HoverAndFocusSurviveARebuildAndAClickPressesOnce) {
  TestWindow win(640, 480);
  Scene scene;
  win.renderer->render(scene.build());
  // Back: 40 px at 16 from the bottom right.
  win.moveTo(640 - 16 - 20, 480 - 16 - 20);
  EXPECT_EQ(win.renderer->hoveredName(), "Back");
  win.key(VK_TAB);
  win.renderer->render(scene.build());
  EXPECT_EQ(win.renderer->hoveredName(), "Back");
  EXPECT_EQ(win.renderer->focusedName(), "Two");
  win.click(640 - 16 - 20, 480 - 16 - 20);
  EXPECT_EQ(scene.pressed, (std::vector<std::string>{"Back"}));
  EXPECT_EQ(win.renderer->focusedName(), "Back") << "a click focuses the button";
  // A press that leaves the button before the release does nothing.
  SendMessageW(win.hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(640 - 36, 480 - 36));
  SendMessageW(win.hwnd, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  EXPECT_EQ(scene.pressed.size(), 1u);
}

// The real workspace: focus into the card when it appears and into the prompt.
TEST(Win32Renderer, TheWorkspacesCardAndPromptTakeTheFocus) {
  ScriptedWebView web;
  webview::setWebViewPlatform(&web);
  Tester tester;
  web.setAutoComplete(true);
  tester.mount(std::make_shared<const app::DedurudAzu>());
  tester.pump();
  TestWindow win(900, 700);
  win.renderer->render(tester.tree());
  web.controller(0).raiseLoadError(webview::WebErrorStatus::hostNameNotResolved);
  tester.pump();
  win.renderer->render(tester.tree());
  EXPECT_EQ(win.renderer->focusedName(), "Try again");
  win.key(VK_RETURN);
  tester.pump();
  win.renderer->render(tester.tree());
  web.controller(0).raiseLoadingState(webview::LoadingState::navigationCompleted);
  auto probe = web.controller(0).requestPermission(webview::PermissionRequest{app::startAddress(), webview::PermissionKind::microphone, true});
  tester.pump();
  win.renderer->render(tester.tree());
  const std::string inPrompt = win.renderer->focusedName();
  EXPECT_TRUE(inPrompt == "Deny" || inPrompt == "Allow") << inPrompt;
  win.key(VK_ESCAPE);
  tester.pump();
  EXPECT_EQ(tester.dialogCount(), 0u) << "Escape answered the prompt";
  win.renderer->render(tester.tree());
  tester.unmount();
  tester.pump();
}

}  // namespace
}  // namespace vd::testing

namespace vd::testing {
namespace {

constexpr PROPERTYID kNameProperty = 30005;
constexpr PROPERTYID kControlTypeProperty = 30003;
constexpr PROPERTYID kIsInvokePatternAvailableProperty = 30031;
constexpr PATTERNID kInvokePattern = 10000;
constexpr long kButton = 50000;
constexpr long kGroup = 50026;
constexpr HRESULT kElementNotEnabled = static_cast<HRESULT>(0x80040200);
constexpr HRESULT kElementNotAvailable = static_cast<HRESULT>(0x80040201);

std::string textOf(IRawElementProviderSimple* p, PROPERTYID property) {
  VARIANT v;
  VariantInit(&v);
  p->GetPropertyValue(property, &v);
  std::string text;
  if (v.vt == VT_BSTR) {
    for (const wchar_t* c = v.bstrVal; *c; ++c) text += static_cast<char>(*c);
  }
  VariantClear(&v);
  return text;
}

std::string nameOf(IRawElementProviderSimple* p) { return textOf(p, kNameProperty); }

bool flagOf(IRawElementProviderSimple* p, PROPERTYID property) {
  VARIANT v;
  VariantInit(&v);
  p->GetPropertyValue(property, &v);
  return v.vt == VT_BOOL && v.boolVal == VARIANT_TRUE;
}

// The window's fragment root, as UI Automation walks it.
ComPtr<IRawElementProviderFragment> rootOf(win32::Win32Renderer& renderer) {
  ComPtr<IRawElementProviderFragment> root;
  if (const auto unknown = renderer.accessibleRoot()) unknown.As(&root);
  return root;
}

// The root's children in order.
std::vector<ComPtr<IRawElementProviderSimple>> controlsOf(IRawElementProviderFragment* root) {
  std::vector<ComPtr<IRawElementProviderSimple>> out;
  ComPtr<IRawElementProviderFragment> child;
  root->Navigate(NavigateDirection_FirstChild, child.GetAddressOf());
  while (child) {
    ComPtr<IRawElementProviderSimple> simple;
    child.As(&simple);
    out.push_back(simple);
    ComPtr<IRawElementProviderFragment> next;
    child->Navigate(NavigateDirection_NextSibling, next.GetAddressOf());
    child.Swap(next);
  }
  return out;
}

// The first of the root's children with this name; null if none has it.
ComPtr<IRawElementProviderSimple> controlNamed(IRawElementProviderFragment* root, const std::string& name) {
  for (auto& simple : controlsOf(root)) {
    if (nameOf(simple.Get()) == name) return simple;
  }
  return nullptr;
}

long typeOf(IRawElementProviderSimple* p) {
  VARIANT v;
  VariantInit(&v);
  p->GetPropertyValue(kControlTypeProperty, &v);
  return v.vt == VT_I4 ? v.lVal : 0;
}

// The control's object for a pattern, through the pattern's interface; null
// when the control has no such pattern.
template <typename Pattern>
ComPtr<Pattern> patternOf(IRawElementProviderSimple* control, PATTERNID pattern, REFIID iid) {
  ComPtr<IUnknown> object;
  if (FAILED(control->GetPatternProvider(pattern, object.GetAddressOf()))) return nullptr;
  return com::query<Pattern>(object, iid);
}

// Fault: uiautomationcore.dll loaded by its bare name, from the program's
// own folder first, which a per-user install leaves writable. The build puts
// a DLL of that name beside this test program.
TEST(Win32Renderer, UiAutomationComesFromTheSystemFolderOnly) {
  TestWindow win(640, 480);
  Scene scene;
  win.renderer->render(scene.build());
  EXPECT_NE(SendMessageW(win.hwnd, WM_GETOBJECT, 0, static_cast<LPARAM>(-25)), 0);
  wchar_t path[MAX_PATH] = {};
  ASSERT_GT(GetModuleFileNameW(nullptr, path, MAX_PATH), 0u);
  std::wstring planted(path);
  planted = planted.substr(0, planted.find_last_of(L"\\/") + 1) + L"uiautomationcore.dll";
  ASSERT_NE(GetFileAttributesW(planted.c_str()), INVALID_FILE_ATTRIBUTES) << "the planted DLL is missing";
  EXPECT_EQ(GetModuleHandleW(planted.c_str()), nullptr) << "the DLL beside the program was loaded";
  HMODULE loaded = GetModuleHandleW(L"uiautomationcore.dll");
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(GetProcAddress(loaded, "velorin_planted_library"), nullptr);
}

TEST(Win32Renderer, UiAutomationNamesTheControlsThatCanBeReached) {
  TestWindow win(640, 480);
  Scene scene;
  scene.cover = true;
  win.renderer->render(scene.build());
  const auto root = rootOf(*win.renderer);
  ASSERT_TRUE(root);

  std::vector<std::pair<long, std::string>> seen;
  ComPtr<IRawElementProviderSimple> back;
  for (const auto& simple : controlsOf(root.Get())) {
    seen.emplace_back(typeOf(simple.Get()), nameOf(simple.Get()));
    if (seen.back().second == "Back" && !back) back = simple;
  }
  auto has = [&](long type, const char* name) {
    return std::find(seen.begin(), seen.end(), std::pair<long, std::string>{type, name}) != seen.end();
  };
  EXPECT_TRUE(has(kButton, "Try again"));
  EXPECT_TRUE(has(kButton, "Back"));
  EXPECT_TRUE(has(kGroup, "")) << "the alert card";
  EXPECT_FALSE(has(kButton, "One")) << "controls under the cover are not presented";

  ASSERT_TRUE(back);

  // The window answers UI Automation's request for its root.
  EXPECT_NE(SendMessageW(win.hwnd, WM_GETOBJECT, 0, static_cast<LPARAM>(-25)), 0);

  // The back button leaves: its provider says so instead of answering stale.
  scene.back = false;
  win.renderer->render(scene.build());
  VARIANT v;
  VariantInit(&v);
  EXPECT_NE(back->GetPropertyValue(kNameProperty, &v), S_OK);
}

ComPtr<win32::IInvokeProviderShim> invokeOf(IRawElementProviderSimple* control) {
  return patternOf<win32::IInvokeProviderShim>(control, kInvokePattern, win32::kIidInvokeProvider);
}

// What a screen reader's "press" does: a button's Invoke pattern presses
// the button as a click on it does; a disabled one refuses, and the
// provider of a button that has left presses nothing.
TEST(Win32Renderer, UiAutomationInvokePressesAButtonAsAClickDoes) {
  TestWindow win(640, 480);
  Scene scene;
  scene.bar = true;  // "Loading": no button
  win.renderer->render(scene.build());
  const auto root = rootOf(*win.renderer);
  ASSERT_TRUE(root);

  const struct {
    const char* name;
    bool invokes;
  } controls[] = {{"One", true}, {"Off", true}, {"Back", true}, {"Loading", false}};
  for (const auto& c : controls) {
    const auto control = controlNamed(root.Get(), c.name);
    ASSERT_TRUE(control) << c.name;
    EXPECT_EQ(flagOf(control.Get(), kIsInvokePatternAvailableProperty), c.invokes) << c.name;
    EXPECT_EQ(static_cast<bool>(invokeOf(control.Get())), c.invokes) << c.name;
  }

  for (const char* name : {"Two", "Back"}) {
    SCOPED_TRACE(name);
    const auto control = controlNamed(root.Get(), name);
    ASSERT_TRUE(control);
    const auto invoke = invokeOf(control.Get());
    ASSERT_TRUE(invoke);
    scene.pressed.clear();
    EXPECT_EQ(invoke->Invoke(), S_OK);
    // A click in the middle of the place the provider names.
    ComPtr<IRawElementProviderFragment> fragment;
    ASSERT_EQ(control.As(&fragment), S_OK);
    UiaRect at{};
    ASSERT_EQ(fragment->get_BoundingRectangle(&at), S_OK);
    POINT middle{std::lround(at.left + at.width / 2), std::lround(at.top + at.height / 2)};
    ScreenToClient(win.hwnd, &middle);
    win.click(middle.x, middle.y);
    EXPECT_EQ(scene.pressed, (std::vector<std::string>{name, name}));
  }

  scene.pressed.clear();
  const auto off = invokeOf(controlNamed(root.Get(), "Off").Get());
  ASSERT_TRUE(off);
  EXPECT_EQ(off->Invoke(), kElementNotEnabled);
  const auto back = invokeOf(controlNamed(root.Get(), "Back").Get());
  ASSERT_TRUE(back);
  scene.back = false;
  win.renderer->render(scene.build());
  EXPECT_EQ(back->Invoke(), kElementNotAvailable);
  EXPECT_TRUE(scene.pressed.empty());
}

}  // namespace
}  // namespace vd::testing

namespace vd::testing {
namespace {

constexpr COLORREF kPageColour = RGB(0x8E, 0x24, 0xAA);

// The page as the engine makes it: a child window of ours in one colour,
// made when the engine gets round to it, after the renderer has placed what
// floats over it, and then placed as the renderer says.
class PageWindow final : public webview::webview2::HostedView, public ui::SurfaceSource {
 public:
  ~PageWindow() override {
    if (hwnd && IsWindow(hwnd)) DestroyWindow(hwnd);
  }
  void* nativeView() const noexcept override {
    return static_cast<webview::webview2::HostedView*>(const_cast<PageWindow*>(this));
  }
  void create(HWND parent) {
    static const ATOM atom = registerClass(L"VelorinTestPage", &PageWindow::proc);
    ASSERT_NE(atom, 0);
    hwnd = CreateWindowExW(0, L"VelorinTestPage", L"", WS_CHILD | WS_CLIPSIBLINGS, 0, 0, 0, 0, parent, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(hwnd, nullptr);
    // An engine may put its window on top once it has made it.
    SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    apply();
  }
  void setBounds(RECT b) override {
    bounds = b;
    apply();
  }
  void setVisible(bool v) override {
    visible = v;
    apply();
  }
  void setRasterizationScale(double) override {}
  void parentWindowMoved() override {}

  HWND hwnd = nullptr;
  RECT bounds{};
  bool visible = false;

 private:
  void apply() {
    if (!hwnd) return;
    MoveWindow(hwnd, bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top, FALSE);
    ShowWindow(hwnd, visible ? SW_SHOWNA : SW_HIDE);
  }
  static LRESULT CALLBACK proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (paintInOneColour(hwnd, message, wParam, kPageColour)) return 0;
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }
};

constexpr PROPERTYID kNativeWindowHandleProperty = 30020;

std::uint32_t rgbOf(std::uint32_t argb) { return argb & 0xFFFFFFu; }

bool alike(std::uint32_t a, std::uint32_t b, int tolerance = 8) {
  for (int shift : {0, 8, 16}) {
    const int ca = static_cast<int>((a >> shift) & 0xFF), cb = static_cast<int>((b >> shift) & 0xFF);
    if (std::abs(ca - cb) > tolerance) return false;
  }
  return true;
}

std::wstring classOf(HWND w) {
  wchar_t name[64] = {};
  GetClassNameW(w, name, 64);
  return name;
}

// The bar and the Back button float over a shown page's window: they are
// seen there, the Back button takes the real pointer where it is drawn, its
// focus ring and the keyboard work, and UI Automation finds it as the
// window under the pointer; at 100 % and at 150 %.
TEST(Win32Renderer, WhatFloatsOverThePageWindowIsSeenAndTakesThePointer) {
  for (const UINT dpi : {96u, 144u}) {
    SCOPED_TRACE("dpi " + std::to_string(dpi));
    const double s = dpi / 96.0;
    auto page = std::make_shared<PageWindow>();
    TestWindow win(640, 480);
    ShowWindow(win.hwnd, SW_SHOW);
    SetFocus(win.hwnd);
    win.renderer->setDpi(dpi);
    Scene scene;
    scene.bar = true;
    scene.pageWindow = page;
    win.renderer->render(scene.build());
    page->create(win.hwnd);  // the engine's window comes last, on top of the Z order
    ASSERT_TRUE(IsWindowVisible(page->hwnd));
    ASSERT_EQ(GetWindow(win.hwnd, GW_CHILD), page->hwnd);
    // What was posted meanwhile, up to a mark of our own (posted messages
    // come in order, before frames and timers).
    PostThreadMessageW(GetCurrentThreadId(), WM_APP, 0, 0);
    for (MSG posted; GetMessageW(&posted, nullptr, 0, 0) > 0 && !(posted.hwnd == nullptr && posted.message == WM_APP);) {
      DispatchMessageW(&posted);
    }

    auto px = [s](double logical) { return static_cast<long>(std::lround(logical * s)); };
    const double w = 640 / s, h = 480 / s;
    const long backLeft = px(w - 56), backTop = px(h - 56);
    const long cx = px(w - 36), cy = px(h - 36);
    const auto& colours = theme()->scheme;

    Composite shot = compose(win.hwnd);
    const std::uint32_t page_ = 0x8E24AA;  // kPageColour
    EXPECT_EQ(shot.at(10, 240), page_) << "the page shows where nothing floats";
    const std::uint32_t bar = shot.at(320, 1);
    EXPECT_TRUE(alike(bar, rgbOf(colours.primary)) || alike(bar, rgbOf(colours.primaryContainer))) << std::hex << bar;
    EXPECT_EQ(shot.at(320, px(3) + 2), page_) << "the bar's window is as tall as the bar";
    EXPECT_TRUE(alike(shot.at(cx - px(16), cy), rgbOf(colours.primaryContainer))) << std::hex << shot.at(cx - px(16), cy);
    EXPECT_EQ(shot.at(backLeft + 1, backTop + 1), page_) << "the round button's corner shows the page";
    EXPECT_EQ(shot.at(backLeft - px(3.5), cy), page_) << "no focus ring yet";

    // The real pointer: the window at the button's centre is the overlay,
    // not the page; a move there hovers and a click presses the button.
    POINT centre{cx, cy};
    ClientToScreen(win.hwnd, &centre);
    HWND under = WindowFromPoint(centre);
    ASSERT_NE(under, page->hwnd) << "the page's window takes the click";
    ASSERT_EQ(GetParent(under), win.hwnd);
    EXPECT_EQ(classOf(under), std::wstring(win32::OverlayWindow::kClassName));
    auto send = [](HWND to, UINT message, WPARAM wParam, POINT screenPoint) {
      ScreenToClient(to, &screenPoint);
      SendMessageW(to, message, wParam, MAKELPARAM(screenPoint.x, screenPoint.y));
    };
    send(under, WM_MOUSEMOVE, 0, centre);
    EXPECT_EQ(win.renderer->hoveredName(), "Back");
    send(under, WM_LBUTTONDOWN, MK_LBUTTON, centre);
    // The release goes where the system would send it: to the window that
    // captured the pointer, if one did.
    send(GetCapture() ? GetCapture() : under, WM_LBUTTONUP, 0, centre);
    EXPECT_EQ(scene.pressed, (std::vector<std::string>{"Back"}));
    EXPECT_EQ(GetFocus(), win.hwnd) << "the keyboard stays with the window";

    // The keyboard: Tab to Back shows its ring over the page; Enter presses.
    win.key(VK_TAB, true);
    win.key(VK_TAB);
    ASSERT_EQ(win.renderer->focusedName(), "Back");
    shot = compose(win.hwnd);
    EXPECT_TRUE(alike(shot.at(backLeft - px(3.5), cy), rgbOf(colours.secondary))) << std::hex << shot.at(backLeft - px(3.5), cy);
    EXPECT_EQ(shot.at(backLeft - 1, cy), page_) << "the gap between the ring and the button shows the page";
    win.key(VK_RETURN);
    EXPECT_EQ(scene.pressed, (std::vector<std::string>{"Back", "Back"}));

    // UI Automation: the Back button stands for the overlay's window.
    const auto root = rootOf(*win.renderer);
    ASSERT_TRUE(root);
    const auto back = controlNamed(root.Get(), "Back");
    ASSERT_TRUE(back);
    ComPtr<IRawElementProviderSimple> host;
    EXPECT_EQ(back->get_HostRawElementProvider(host.GetAddressOf()), S_OK);
    ASSERT_TRUE(host) << "the Back button is not tied to its window";
    VARIANT handle;
    VariantInit(&handle);
    host->GetPropertyValue(kNativeWindowHandleProperty, &handle);
    EXPECT_EQ(handle.vt, VT_I4);
    EXPECT_EQ(reinterpret_cast<HWND>(static_cast<LONG_PTR>(handle.lVal)), under);

    // A dialog hides the page and draws over everything itself: nothing floats.
    scene.dialogs = 1;
    win.renderer->render(scene.build());
    EXPECT_FALSE(IsWindowVisible(page->hwnd));
    int overlays = 0;
    for (HWND c = GetWindow(win.hwnd, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
      overlays += classOf(c) == win32::OverlayWindow::kClassName ? 1 : 0;
    }
    EXPECT_EQ(overlays, 0);
  }
}

}  // namespace
}  // namespace vd::testing

// ---- The find bar: a text field drawn by the renderer, its keys, its
// buttons, and the shortcuts that reach it from the page.
namespace vd::testing {
namespace {

using ui::Shortcut;

// Where the bar's buttons lie in a window `width` wide: at the top end
// corner, 12 from the top and 16 from the end, 8 inside the bar's end.
POINT findButton(int width, int fromEnd) { return POINT{width - 16 - 8 - 40 * fromEnd + 20, 12 + 28}; }

void putOnClipboard(HWND window, const std::wstring& text) {
  ASSERT_TRUE(OpenClipboard(window));
  EmptyClipboard();
  HGLOBAL data = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
  auto* chars = static_cast<wchar_t*>(GlobalLock(data));
  std::copy(text.c_str(), text.c_str() + text.size() + 1, chars);
  GlobalUnlock(data);
  SetClipboardData(CF_UNICODETEXT, data);
  CloseClipboard();
}

struct FindScene {
  TestWindow win{900, 600};
  Scene scene;
  FindScene() {
    scene.findBar = true;
    scene.findText = "old";
    win.renderer->render(scene.build());
  }
  void open(bool value = true) {
    scene.findOpen = value;
    win.renderer->render(scene.build());
  }
  std::string last() const { return scene.typed.empty() ? "<none>" : scene.typed.back(); }
};

TEST(Win32FindBar, TheFieldTakesTheKeyboardWhenItOpensAndEditsWholeCharacters) {
  FindScene f;
  // Fault: a closed bar's buttons were Tab stops, and Enter "pressed" them.
  for (int i = 0; i < 5; ++i) {
    f.win.key(VK_TAB);
    const std::string name = f.win.renderer->focusedName();
    EXPECT_TRUE(name != "Find in page" && name != "Previous match" && name != "Next match" && name != "Close find bar")
        << "a closed bar takes no focus: " << name;
  }
  f.win.key('F', false, true);
  EXPECT_EQ(f.scene.findKeys, std::vector<Shortcut>{Shortcut::find}) << "Ctrl+F reaches a closed bar";
  f.open();
  EXPECT_EQ(f.win.renderer->focusedName(), "Find in page");
  // The last search is selected: typing replaces it.
  f.win.type(L"l");
  EXPECT_EQ(f.last(), "l");
  // A character outside the BMP comes as two WM_CHARs: its first half alone
  // is no text, and never reaches the search as a broken character.
  f.win.type(L"e\u00E9\xD83D");
  EXPECT_EQ(f.scene.typed.size(), 3u);
  f.win.type(L"\xDE00");
  EXPECT_EQ(f.last(), "le\u00E9\U0001F600");
  const struct {
    std::vector<WPARAM> keys;  // Ctrl with 'A', Shift with the arrows
    std::wstring then;
    std::string expected;
  } edits[] = {
      {{VK_BACK}, L"", "le\u00E9"},  // the whole pair goes
      {{VK_LEFT, VK_LEFT, VK_DELETE}, L"", "l\u00E9"},
      {{VK_HOME}, L"X", "Xl\u00E9"},
      {{VK_END, VK_LEFT + 0x100}, L"o", "Xlo"},  // Shift+Left selects the last one
      {{'A'}, L"z", "z"},
      {{VK_END, VK_DELETE}, L"", "z"},  // nothing after the caret: no edit
  };
  for (const auto& e : edits) {
    for (WPARAM k : e.keys) {
      if (k == 'A') f.win.key('A', false, true);
      else if (k > 0xFF) f.win.key(k - 0x100, true);
      else f.win.key(k);
    }
    f.win.type(e.then);
    EXPECT_EQ(f.last(), e.expected);
  }
  EXPECT_EQ(f.scene.typed.size(), 9u) << "a key that changed nothing told nothing";
  // Pasted lines become one line of text.
  putOnClipboard(f.win.hwnd, L"a\r\nb\tc");
  f.win.key('V', false, true);
  EXPECT_EQ(f.last(), "za b c");
  // A click at the field's start puts the caret there (the text starts 40
  // inside the bar, which is 395 wide without a count).
  f.win.click(900 - 16 - 395 + 40 + 1, 40);
  f.win.type(L"Q");
  EXPECT_EQ(f.last(), "Qza b c");
  EXPECT_TRUE(f.scene.findKeys.size() == 1u) << "editing keys are no shortcuts";
}

TEST(Win32FindBar, EnterStepsEscapeClosesAndThePageGetsTheKeyboardBack) {
  FindScene f;
  f.scene.findCount = "1 of 3";
  f.open();
  f.win.key(VK_RETURN);
  f.win.key(VK_RETURN, true);
  f.win.key(VK_F3);
  f.win.key(VK_F3, true);
  f.win.key('G', false, true);
  f.win.key('G', true, true);
  f.win.key('F', false, true);
  EXPECT_EQ(f.scene.findKeys, (std::vector<Shortcut>{Shortcut::findNext, Shortcut::findPrevious, Shortcut::findNext,
                                                    Shortcut::findPrevious, Shortcut::findNext,
                                                    Shortcut::findPrevious, Shortcut::find}));
  const std::size_t entries = f.scene.source->entries.size();
  f.win.key(VK_ESCAPE);
  EXPECT_EQ(f.scene.pressed, std::vector<std::string>{"close find"});
  f.open(false);
  ASSERT_EQ(f.scene.source->entries.size(), entries + 1);
  EXPECT_EQ(f.scene.source->entries.back(), ui::PageEntry::resume) << "the keyboard goes back to the page";
  EXPECT_NE(f.win.renderer->focusedName(), "Find in page");
  // A bar that closes while the keyboard is elsewhere takes nothing away.
  f.open();
  f.win.key(VK_TAB, true);
  ASSERT_EQ(f.win.renderer->focusedName(), "Two") << "Shift+Tab from the field goes back to the control before it";
  const std::size_t before = f.scene.source->entries.size();
  f.open(false);
  EXPECT_EQ(f.scene.source->entries.size(), before);
  EXPECT_EQ(f.win.renderer->focusedName(), "Two");
}

TEST(Win32FindBar, TheArrowsStepOnlyBetweenMatchesAndAClickLeavesTheKeyboardInTheField) {
  FindScene f;
  f.scene.findCount = "No results";
  f.open();
  const POINT next = findButton(900, 2), previous = findButton(900, 3), close = findButton(900, 1);
  f.win.click(next.x, next.y);
  f.win.click(previous.x, previous.y);
  EXPECT_TRUE(f.scene.findKeys.empty()) << "nowhere to go without matches";
  f.scene.findCount = "2 of 3";
  f.win.renderer->render(f.scene.build());
  f.win.click(next.x, next.y);
  f.win.click(previous.x, previous.y);
  EXPECT_EQ(f.scene.findKeys, (std::vector<Shortcut>{Shortcut::findNext, Shortcut::findPrevious}));
  f.win.moveTo(previous.x, previous.y);
  EXPECT_EQ(f.win.renderer->hoveredName(), "Previous match");
  EXPECT_EQ(f.win.renderer->focusedName(), "Find in page");
  f.win.type(L"x");
  EXPECT_EQ(f.last(), "x") << "typing goes on in the field";
  f.win.click(close.x, close.y);
  EXPECT_EQ(f.scene.pressed, std::vector<std::string>{"close find"});
}

// The same rule answers keys pressed in the page: only a shortcut is taken.
TEST(Win32FindBar, KeysFromThePageActOnlyAsShortcuts) {
  FindScene f;
  EXPECT_TRUE(f.win.renderer->offerKey({'F', {.ctrl = true}}));
  EXPECT_FALSE(f.win.renderer->offerKey({'F', {}})) << "a plain letter is the page's";
  EXPECT_FALSE(f.win.renderer->offerKey({'F', {.ctrl = true, .alt = true}})) << "AltGr+F types a character";
  EXPECT_FALSE(f.win.renderer->offerKey({VK_LEFT, {}}));
  EXPECT_TRUE(f.win.renderer->offerKey({VK_F3, {.shift = true}}));
  EXPECT_TRUE(f.win.renderer->offerKey({VK_LEFT, {.alt = true}}));
  EXPECT_EQ(f.scene.findKeys, (std::vector<Shortcut>{Shortcut::find, Shortcut::findPrevious}));
  EXPECT_EQ(f.scene.pressed, std::vector<std::string>{"Back"});
  // Under a dialog nothing behind it acts.
  f.scene.dialogs = 1;
  f.win.renderer->render(f.scene.build());
  EXPECT_FALSE(f.win.renderer->offerKey({'F', {.ctrl = true}}));
  EXPECT_FALSE(f.win.renderer->offerKey({VK_LEFT, {.alt = true}}));
  EXPECT_EQ(f.scene.findKeys.size(), 2u);
}

constexpr long kEdit = 50004;
constexpr PROPERTYID kHelpTextProperty = 30013;
constexpr PATTERNID kValuePattern = 10002;

TEST(Win32FindBar, ScreenReadersSeeAnEditFieldWithItsCountAndSetItsText) {
  FindScene f;
  f.scene.findCount = "1 of 3";
  f.open();
  f.win.type(L"led");
  f.win.renderer->render(f.scene.build());
  const auto root = rootOf(*f.win.renderer);
  ASSERT_TRUE(root);
  std::vector<std::pair<long, std::string>> seen;
  ComPtr<IRawElementProviderSimple> field;
  for (const auto& simple : controlsOf(root.Get())) {
    seen.emplace_back(typeOf(simple.Get()), nameOf(simple.Get()));
    if (seen.back().first == kEdit && !field) field = simple;
  }
  for (const char* name : {"Previous match", "Next match", "Close find bar"}) {
    EXPECT_NE(std::find(seen.begin(), seen.end(), std::pair<long, std::string>{kButton, name}), seen.end()) << name;
  }
  ASSERT_TRUE(field) << "no edit control";
  EXPECT_EQ(nameOf(field.Get()), "Find in page");
  EXPECT_EQ(textOf(field.Get(), kHelpTextProperty), "1 of 3");
  const auto value = patternOf<win32::IValueProviderShim>(field.Get(), kValuePattern, win32::kIidValueProvider);
  ASSERT_TRUE(value);
  BSTR text = nullptr;
  ASSERT_EQ(value->get_Value(&text), S_OK);
  EXPECT_STREQ(text, L"led");
  SysFreeString(text);
  EXPECT_EQ(value->SetValue(L"ledger\u00E9"), S_OK);
  EXPECT_EQ(f.last(), "ledger\u00E9") << "the search hears a screen reader's text as it hears typing";
  ASSERT_EQ(value->get_Value(&text), S_OK);
  EXPECT_STREQ(text, L"ledger\u00E9");
  SysFreeString(text);
}

// The real workspace on the scripted web view: a key pressed in the page
// reaches the window's shortcuts through the screen, and the bar searches.
TEST(Win32FindBar, TheWorkspaceOpensTheBarFromAPageKeySearchesStepsAndCloses) {
  ScriptedWebView web;
  webview::setWebViewPlatform(&web);
  Tester tester;
  web.setAutoComplete(true);
  tester.mount(std::make_shared<const app::DedurudAzu>());
  TestWindow win(1000, 700);
  tester.keyHandler = [&](const ui::NativeKey& key) { return win.renderer->offerKey(key); };
  auto show = [&] {
    tester.pump();
    win.renderer->render(tester.tree());
  };
  show();
  auto& page = web.controller(0);
  auto searches = [&] {
    std::vector<std::string> out;
    for (const auto& c : web.describeCalls()) {
      if (c.starts_with("find") || c.starts_with("stopFinding")) out.push_back(c);
    }
    return out;
  };
  EXPECT_FALSE(page.pressKeyInPage({'L', {}})) << "a letter typed in the page stays there";
  EXPECT_TRUE(page.pressKeyInPage({'F', {.ctrl = true}}));
  show();
  EXPECT_EQ(win.renderer->focusedName(), "Find in page");
  for (wchar_t c : std::wstring(L"ledger")) {
    win.type(std::wstring(1, c));
    show();
  }
  page.raiseFindResult({1, 3});
  show();
  win.key(VK_RETURN);
  win.key(VK_RETURN, true);
  tester.pump();
  EXPECT_TRUE(page.pressKeyInPage({VK_F3, {}}));
  tester.pump();
  win.key(VK_ESCAPE);
  show();
  const auto calls = searches();
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ(calls[calls.size() - 5], "find(ledger)");
  EXPECT_EQ(std::vector<std::string>(calls.end() - 4, calls.end()),
            (std::vector<std::string>{"findNext(forward)", "findNext(backward)", "findNext(forward)", "stopFinding"}));
  EXPECT_NE(win.renderer->focusedName(), "Find in page");
  tester.unmount();
  tester.pump();
}

}  // namespace
}  // namespace vd::testing
