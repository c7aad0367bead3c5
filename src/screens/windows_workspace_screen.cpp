#include "screens/windows_workspace_screen.h"

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "async/event_stream.h"
#include "async/platform_error.h"
#include "async/task.h"
#include "screens/page_tools.h"
#include "screens/web_view_surface.h"
#include "ui/node.h"
#include "webview/controller.h"
#include "webview/origin.h"
#include "webview/permission.h"

namespace vd::screens {

namespace {

using webview::PermissionDecision;

// One value for the frame, the web view's default background and the panel's
// backdrop, so the window shows one even colour wherever nothing is drawn.
constexpr ui::Argb kScreenBackground = 0xFFF7FAFC;
constexpr ui::Argb kProgressTrack = 0xFFE2E8F0;
constexpr ui::Argb kWhite = 0xFFFFFFFF;
constexpr ui::Argb kWarningOrange = 0xFFEA580C;
constexpr ui::Argb kCardBorder = 0xFFDCE3EC;
constexpr ui::Argb kMutedSlate = 0xFF64748B;
constexpr double kCardMaxWidth = 460;
constexpr const char* kPanelTitle = "Workspace unavailable";
constexpr const char* kLoadErrorPrefix = "The workspace could not be loaded: ";
constexpr const char* kPromptPrefix = "Velorin Duvoru wants to use ";

ui::Argb withAlpha(ui::Argb color, double opacity) {
  const auto alpha = static_cast<ui::Argb>(opacity * 255.0 + 0.5);
  return (color & 0x00FFFFFFu) | (alpha << 24);
}

ui::Node node(ui::NodeKind kind) {
  ui::Node n;
  n.kind = kind;
  return n;
}

ui::Node button(ui::NodeKind kind, std::string label, std::string iconName, std::function<void()> onPressed) {
  auto n = node(kind);
  n.text = std::move(label);
  n.icon = std::move(iconName);
  n.onPressed = std::move(onPressed);
  return n;
}

// The "Workspace unavailable" card over an opaque backdrop that hides and
// shields everything beneath it.
class WindowsConnectionPanel final : public ui::Screen {
 public:
  WindowsConnectionPanel(std::string text, std::function<void()> retry, std::function<void()> openHome)
      : message(std::move(text)), onRetry(std::move(retry)), onOpenHome(std::move(openHome)) {}

  ui::Node build(ui::BuildContext& context) const override {
    const auto primary = context.theme().primary();

    auto title = ui::text(kPanelTitle);
    title.size = 22;
    title.fontWeight = 800;

    auto body = ui::text(message);
    body.color = kMutedSlate;
    body.lineHeight = 1.45;
    body.wrap = true;

    auto retry = button(ui::NodeKind::FilledButton, "Try again", "refresh", onRetry);
    retry.expand = true;

    auto home = button(ui::NodeKind::OutlinedButton, "Open home", "home", onOpenHome);
    home.color = primary;
    home.borderColor = withAlpha(primary, 0.35);
    home.borderWidth = 1;
    home.expand = true;

    auto content = ui::column({
        ui::center(ui::icon("cloud_off", 34, kWarningOrange)),
        ui::gap(12),
        std::move(title),
        ui::gap(8),
        std::move(body),
        ui::gap(24),
        std::move(retry),
        ui::gap(12),
        std::move(home),
    });

    auto card = node(ui::NodeKind::Card);
    card.background = kWhite;
    card.radius = 22;
    card.borderColor = kCardBorder;
    card.borderWidth = 1;
    card.shadow = true;
    card.alert = true;
    card.text = kPanelTitle;
    card.secondaryText = message;
    card.children.push_back(ui::padding(ui::Insets::all(28), std::move(content)));

    return ui::coloredBox(kScreenBackground,
                          ui::center(ui::padding(ui::Insets::all(24), ui::widthLimit(kCardMaxWidth, std::move(card)))));
  }

  const std::string message;
  const std::function<void()> onRetry;
  const std::function<void()> onOpenHome;
};

async::Task<PermissionDecision> denied() { co_return PermissionDecision::deny; }
async::Task<bool> notSaved() { co_return false; }

// The snackbar that tells what became of the latest download.
ui::Node downloadSnackbar(const webview::Download& download, std::function<void(webview::DownloadTarget)> open,
                          std::function<void()> dismiss) {
  auto bar = node(ui::NodeKind::Snackbar);
  bar.secondaryText = "Dismiss";
  bar.onPressed = std::move(dismiss);
  bar.text = downloadText(download);
  switch (download.state) {
    case webview::DownloadState::running:
      break;
    case webview::DownloadState::finished:
      if (download.canOpen) {
        bar.children.push_back(
            button(ui::NodeKind::TextButton, "Open", "", [open] { open(webview::DownloadTarget::file); }));
      }
      bar.children.push_back(
          button(ui::NodeKind::TextButton, "Show in folder", "", [open] { open(webview::DownloadTarget::folder); }));
      break;
    case webview::DownloadState::failed:
      break;
  }
  return bar;
}

class WindowsWorkspaceScreenState final : public ui::State<WindowsWorkspaceScreen> {
 public:
  WindowsWorkspaceScreenState() : controller(webview::webViewPlatform().createController()) {}

 protected:
  // Not awaited: the version query goes out before the first drawing, which
  // shows the initial state.
  void initState() override {
    // Downloads are told from the start, whatever becomes of the start-up
    // sequence, and once: "Try again" does not subscribe a second time.
    const std::weak_ptr<WindowsWorkspaceScreenState> weak = self();
    downloadSubscription = controller->subscribeDownloads([weak](webview::Download value) {
      if (auto state = weak.lock()) state->onDownload(std::move(value));
    });
    // ---- Find in page and the link under the pointer: for the screen's
    // whole life, like downloads.
    pageToolSubscriptions.push_back(controller->subscribeFindResult([weak](webview::FindResult value) {
      if (auto state = weak.lock()) state->onFindResult(value);
    }));
    pageToolSubscriptions.push_back(controller->subscribeHoveredLink([weak](std::string address) {
      if (auto state = weak.lock()) state->onHoveredLink(std::move(address));
    }));
    controller->setDownloadApprovalHandler([weak](webview::DownloadApproval request) {
      if (auto state = weak.lock()) return state->onDownloadApproval(std::move(request));
      return notSaved();
    });
    // A key pressed in the page while its engine keeps the keyboard in a
    // process of its own: the window's shortcuts answer it first, by the
    // same rule as a key pressed in the window's own controls.
    controller->setPageKeyHandler([weak](const webview::PageKey& key) {
      auto state = weak.lock();
      if (!state || !state->attached()) return false;
      const webview::KeyModifiers& m = key.modifiers;
      return state->context().host().offerKey(ui::NativeKey{key.nativeKey, {m.ctrl, m.shift, m.alt, m.super}});
    });
    async::detach(initialize());
  }

  void dispose() override {
    for (auto& subscription : subscriptions) async::detach(subscription.cancel());
    if (downloadSubscription) async::detach(downloadSubscription->cancel());
    for (auto& subscription : pageToolSubscriptions) async::detach(subscription.cancel());
    async::detach(controller->release());
  }

  ui::Node build(ui::BuildContext& context) override {
    const auto primary = context.theme().primary();
    const std::weak_ptr<WindowsWorkspaceScreenState> weak = self();

    std::vector<ui::Node> layers;
    if (viewPlaced) {
      if (!surfaceSource) {
        surfaceSource = std::make_shared<WebViewSurfaceSource>(
            controller, [weak](std::string address, webview::PermissionKind kind, bool userInitiated) {
              if (auto state = weak.lock()) return state->onPermissionRequested(std::move(address), kind, userInitiated);
              return denied();
            });
      }
      auto surface = node(ui::NodeKind::WebViewSurface);
      surface.surface = surfaceSource;
      surface.nearestNeighbour = true;
      layers.push_back(ui::fill(std::move(surface)));
    }
    // Over the page's blank view, which has the screen's colour by then.
    if (!isReady) layers.push_back(ui::center(node(ui::NodeKind::CircularProgress)));
    // ---- Find in page: over the page only, and right above it, where
    // layers that come and go (the bar, the card, the snackbar) never move
    // it: the renderer keeps a layer's widget (and with it what the field
    // holds) only while it stays in its place. It is there while closed, so
    // that its keys can open it.
    if (isReady && !errorMessage) layers.push_back(findBar());
    if (isLoading) {
      auto bar = node(ui::NodeKind::LinearProgress);
      bar.size = 3;
      bar.color = primary;
      bar.background = kProgressTrack;
      layers.push_back(ui::topEdge(std::move(bar)));
    }
    if (errorMessage) {
      auto panel = std::make_shared<const WindowsConnectionPanel>(
          *errorMessage,
          [weak] {
            if (auto state = weak.lock()) async::detach(state->reload());
          },
          [weak] {
            if (auto state = weak.lock()) async::detach(state->goHome());
          });
      layers.push_back(ui::fill(ui::screenSlot(std::move(panel))));
    }
    if (download) {
      // Over the panel too: a download that ends while the card is shown
      // still says so.
      layers.push_back(downloadSnackbar(
          *download,
          [target = controller, id = download->id](webview::DownloadTarget where) {
            async::detach(target->openDownload(id, where));
          },
          [weak] {
            if (auto state = weak.lock()) state->dismissDownload();
          }));
    }

    // ---- The link under the pointer: over everything of the page's, the
    // snackbar too, which shares its corner.
    if (isReady && !errorMessage) {
      auto bubble = node(ui::NodeKind::LinkBubble);
      bubble.text = hoveredLink;
      layers.push_back(std::move(bubble));
    }

    auto frame = node(ui::NodeKind::AppFrame);
    frame.background = kScreenBackground;
    frame.children.push_back(ui::stack(std::move(layers)));
    if (canGoBack) {
      auto back = node(ui::NodeKind::SmallFab);
      back.icon = "arrow_back";
      back.color = primary;
      back.background = kWhite;
      back.text = "Back";
      back.shortcut = ui::Shortcut::historyBack;
      // The one controller of the screen's life; its failure is not shown.
      back.onPressed = [target = controller] { async::detach(target->goBack()); };
      frame.floating = std::make_shared<ui::Node>(std::move(back));
    }
    return frame;
  }

 private:
  std::shared_ptr<WindowsWorkspaceScreenState> self() {
    return std::static_pointer_cast<WindowsWorkspaceScreenState>(shared_from_this());
  }

  // ---- Find in page and the link under the pointer.

  ui::Node findBar() {
    const std::weak_ptr<WindowsWorkspaceScreenState> weak = self();
    auto bar = node(ui::NodeKind::FindBar);
    bar.label = kFindFieldName;
    bar.text = findQuery;
    bar.secondaryText = findQuery.empty() ? std::string() : findCountText(findResult);
    bar.expand = findOpen;
    bar.shortcut = ui::Shortcut::find;
    bar.onTextChanged = [weak](const std::string& text) {
      if (auto state = weak.lock()) state->onFindText(text);
    };
    bar.onShortcut = [weak](ui::Shortcut key) {
      if (auto state = weak.lock()) state->onFindKey(key);
    };
    bar.onPressed = [weak] {
      if (auto state = weak.lock()) state->closeFind();
    };
    return bar;
  }

  // Ctrl+F opens the bar; F3 and Ctrl+G open it too, and once it is open
  // go from match to match, as in a browser.
  void onFindKey(ui::Shortcut key) {
    if (!attached() || !isReady) return;
    const bool wasOpen = findOpen;
    if (!wasOpen) setState([this] { findOpen = true; });
    if (findQuery.empty()) return;
    if (!wasOpen) {
      // The page may have changed while the bar was closed: search afresh.
      setState([this] { findResult.reset(); });
      async::detach(ignoreFailure(controller->find(findQuery)));
      return;
    }
    if (key == ui::Shortcut::findNext || key == ui::Shortcut::findPrevious) {
      async::detach(ignoreFailure(controller->findNext(key == ui::Shortcut::findNext
                                                           ? webview::FindDirection::forward
                                                           : webview::FindDirection::backward)));
    }
  }

  void onFindText(const std::string& text) {
    if (!attached() || text == findQuery) return;
    setState([&] {
      findQuery = text;
      findResult.reset();
    });
    // An empty text stops the search.
    async::detach(ignoreFailure(controller->find(text)));
  }

  // The query stays for the next Ctrl+F, as in a browser; the highlights go.
  void closeFind() {
    if (!attached() || !findOpen) return;
    setState([this] {
      findOpen = false;
      findResult.reset();
    });
    async::detach(ignoreFailure(controller->stopFinding()));
  }

  void onFindResult(webview::FindResult value) {
    // A late answer to a search the bar has since closed or replaced.
    if (!attached() || !findOpen || findQuery.empty()) return;
    setState([&] { findResult = value; });
  }

  void onHoveredLink(std::string address) {
    if (!attached() || address == hoveredLink) return;
    setState([&] { hoveredLink = std::move(address); });
  }

  // Not shown: a search that cannot run leaves the count empty.
  static async::Task<void> ignoreFailure(async::Task<void> call) {
    try {
      co_await call;
    } catch (...) {
    }
  }

  // The start-up sequence. Never fails: every failure ends in showError.
  async::Task<void> initialize() {
    auto keepAlive = self();
    try {
      auto& platform = webview::webViewPlatform();
      const auto version = co_await platform.getRuntimeVersion();
      if (!version) {
        showError(platform.runtimeMissingMessage());
        co_return;
      }
      co_await controller->initialize();
      co_await controller->setBackgroundColor(kScreenBackground);
      co_await controller->setPopupWindowPolicy(webview::PopupWindowPolicy::sameWindow);

      const std::weak_ptr<WindowsWorkspaceScreenState> weak = keepAlive;
      subscriptions.push_back(controller->subscribeLoadingState([weak](webview::LoadingState value) {
        if (auto state = weak.lock()) state->onLoadingState(value);
      }));
      subscriptions.push_back(controller->subscribeHistoryChanged([weak](webview::HistoryChanged value) {
        if (auto state = weak.lock()) state->onHistoryChanged(value);
      }));
      subscriptions.push_back(controller->subscribeLoadError([weak](webview::WebErrorStatus status) {
        if (auto state = weak.lock()) state->onLoadError(status);
      }));

      // The view takes its place in the window as its first load is asked
      // for, under the spinner, rather than once the engine has accepted
      // the address: WebKit built a heavy page (a code editor) about 0.1 s
      // more slowly, cold, when its view joined the window only then; a
      // small page did not gain. The place is taken on the next turn, after
      // the call below has asked for the load, so the engine hears of the
      // load first.
      setState([this] { viewPlaced = true; });
      co_await controller->loadUrl(screen().startUrl);
      if (!attached()) co_return;
      // What the load's own events said while the call was out stands. A
      // load that failed before its address was accepted (WebKit accepts it
      // as the load starts, and refuses some redirects right then) keeps its
      // card; cleared, the window showed an empty page under a bar that
      // never ended. "Try again" clears its own card before it starts again.
      setState([this] { isReady = true; });
    } catch (const async::PlatformError& error) {
      // An empty message is still a message; only an absent one falls back to the code.
      showError(error.message() ? *error.message() : error.code());
    } catch (const std::exception& error) {
      showError(error.what());
    } catch (...) {
      showError("Unknown error");
    }
  }

  void showError(std::string message) {
    if (!attached()) return;
    setState([&] {
      errorMessage = std::move(message);
      isLoading = false;
    });
  }

  // "Try again".
  async::Task<void> reload() {
    auto keepAlive = self();
    setState([this] {
      errorMessage.reset();
      isLoading = true;
    });
    if (isReady) {
      try {
        co_await controller->reload();
      } catch (...) {
        // Not shown: the events that follow tell the state what happened.
      }
    } else {
      co_await initialize();
    }
  }

  // "Open home". A never-initialised controller cannot navigate, so before
  // the view is ready this runs the start-up sequence as "Try again" does.
  async::Task<void> goHome() {
    auto keepAlive = self();
    setState([this] {
      errorMessage.reset();
      isLoading = true;
    });
    if (!isReady) {
      co_await initialize();
      co_return;
    }
    try {
      co_await controller->loadUrl(screen().startUrl);
    } catch (...) {
      // Not shown, as for "Try again".
    }
  }

  // Never fails: a prompt that cannot be shown or is torn down answers deny.
  async::Task<PermissionDecision> onPermissionRequested(std::string address, webview::PermissionKind kind,
                                                     bool userInitiated) {
    auto keepAlive = self();
    if (!userInitiated) co_return PermissionDecision::deny;
    if (!attached()) co_return PermissionDecision::deny;
    // The prompt speaks for the service. Links and pop-ups can bring other
    // sites into the same view, and such a page must not borrow that voice
    // to get a device: only pages of the service's own origin are asked about.
    if (!webview::sameOrigin(address, screen().startUrl)) co_return PermissionDecision::deny;
    std::optional<PermissionDecision> choice;
    try {
      choice = co_await ui::showDialog<PermissionDecision>(
          context(), [kind](std::function<void(PermissionDecision)> close) {
            auto dialog = node(ui::NodeKind::AlertDialog);
            dialog.text = "Permission requested";
            dialog.secondaryText = std::string(kPromptPrefix) + std::string(webview::permissionKindName(kind)) + ".";
            dialog.children.push_back(
                button(ui::NodeKind::TextButton, "Deny", "", [close] { close(PermissionDecision::deny); }));
            dialog.children.push_back(
                button(ui::NodeKind::FilledButton, "Allow", "", [close] { close(PermissionDecision::allow); }));
            return dialog;
          });
    } catch (...) {
      choice.reset();
    }
    co_return choice.value_or(PermissionDecision::deny);
  }

  // Never fails: a prompt that cannot be shown, is dismissed or is torn
  // down does not save the file.
  async::Task<bool> onDownloadApproval(webview::DownloadApproval request) {
    auto keepAlive = self();
    if (!attached()) co_return false;
    std::string question = (request.site.empty() ? std::string("This page") : request.site) + " wants to save \u201c" +
                           request.fileName + "\u201d to your Downloads folder.";
    // Named, not a temporary inside the co_await: GCC 12 destroys such
    // temporaries, and what their lambda captured, twice.
    const std::function<ui::Node(std::function<void(bool)>)> build =
        [question = std::move(question)](std::function<void(bool)> close) {
          auto dialog = node(ui::NodeKind::AlertDialog);
          dialog.text = "Save this file?";
          dialog.secondaryText = question;
          dialog.children.push_back(button(ui::NodeKind::TextButton, "Don't save", "", [close] { close(false); }));
          dialog.children.push_back(button(ui::NodeKind::FilledButton, "Save", "", [close] { close(true); }));
          return dialog;
        };
    std::optional<bool> choice;
    try {
      auto pending = ui::showDialog<bool>(context(), build);
      choice = co_await pending;
    } catch (...) {
      choice.reset();
    }
    co_return choice.value_or(false);
  }

  void onLoadingState(webview::LoadingState value) {
    if (!attached()) return;
    setState([&] { isLoading = value == webview::LoadingState::loading; });
    // An open find bar searches each new page, as in a browser: the count
    // of the page before would be wrong.
    if (!findOpen || findQuery.empty()) return;
    if (value == webview::LoadingState::loading) {
      setState([this] { findResult.reset(); });
    } else if (value == webview::LoadingState::navigationCompleted) {
      async::detach(ignoreFailure(controller->find(findQuery)));
    }
  }

  void onHistoryChanged(webview::HistoryChanged value) {
    if (!attached()) return;
    setState([&] { canGoBack = value.canGoBack; });
  }

  void onDownload(webview::Download value) {
    if (!attached()) return;
    setState([&] { download = std::move(value); });
  }

  void dismissDownload() {
    if (!attached()) return;
    setState([&] { download.reset(); });
  }

  void onLoadError(webview::WebErrorStatus status) {
    showError(std::string(kLoadErrorPrefix) + std::string(webview::webErrorStatusName(status)));
  }

  std::shared_ptr<webview::WebViewController> controller;
  // Made at the first build that shows the page, and kept: the renderer
  // keeps the page's widget for as long as the source is the same.
  std::shared_ptr<WebViewSurfaceSource> surfaceSource;
  std::vector<async::Subscription> subscriptions;
  bool isReady = false;
  // The page's view is in the window, under the spinner until ready; set
  // before isReady, and never cleared.
  bool viewPlaced = false;
  bool isLoading = true;
  bool canGoBack = false;
  std::optional<std::string> errorMessage;
  // The download whose news came last, until the user dismisses it.
  std::optional<webview::Download> download;
  std::optional<async::Subscription> downloadSubscription;

  // ---- Find in page and the link under the pointer.
  std::vector<async::Subscription> pageToolSubscriptions;
  bool findOpen = false;
  std::string findQuery;
  std::optional<webview::FindResult> findResult;
  std::string hoveredLink;  // empty while the pointer is on no link
};

}  // namespace

std::shared_ptr<ui::StateBase> WindowsWorkspaceScreen::createState() const {
  return std::make_shared<WindowsWorkspaceScreenState>();
}

}  // namespace vd::screens
