#include "ui/screen.h"

#include <algorithm>
#include <cassert>
#include <typeindex>
#include <utility>

namespace vd::ui {

namespace {

void attachSurfaces(const Node& node) {
  if (node.kind == NodeKind::WebViewSurface && node.surface) node.surface->attach();
  for (const Node& child : node.children) attachSurfaces(child);
  if (node.floating) attachSurfaces(*node.floating);
}

const Theme& defaultTheme() {
  static const Theme theme{};
  return theme;
}

}  // namespace

const Theme& BuildContext::theme() const { return theme_ ? *theme_ : defaultTheme(); }

Node StatefulScreen::build(BuildContext&) const {
  assert(false && "the host builds stateful screens through their state object");
  return {};
}

void StateBase::setState(const std::function<void()>& assignments) {
  if (!attached_) return;
  assignments();
  dirty_ = true;
  host_->scheduleRebuild();
}

BuildContext& StateBase::context() {
  assert(context_.has_value());
  return *context_;
}

// One mounted screen. Children are the screens found in its content, in the
// order they appear, so that a rebuild can match them by position and type.
struct Element {
  std::shared_ptr<const Screen> screen;
  std::shared_ptr<StateBase> state;
  std::vector<std::unique_ptr<Element>> children;
  // The content as the last build returned it, with the slots of other
  // screens still in it; reused until something that it reads changes.
  Node built;
  // No content yet, or a new screen object since the last build.
  bool stale = true;
  const Theme* builtTheme = nullptr;
};

struct Host::Impl {
  struct Dialog {
    std::size_t id;
    Node content;
    std::function<void()> onBackdrop;
  };

  Impl(Host& h, async::RunLoop& l, Renderer& r) : host(h), loop(l), renderer(r) {}

  Host& host;
  async::RunLoop& loop;
  Renderer& renderer;
  std::unique_ptr<Element> root;
  std::vector<Dialog> dialogs;
  std::size_t nextDialogId = 1;
  bool rebuildScheduled = false;
  bool building = false;
  // Lets a posted rebuild notice that the host is gone.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);

  std::unique_ptr<Element> create(std::shared_ptr<const Screen> screen, const Theme* theme) {
    auto element = std::make_unique<Element>();
    element->screen = std::move(screen);
    if (auto* stateful = dynamic_cast<const StatefulScreen*>(element->screen.get())) {
      element->state = stateful->createState();
      auto& s = *element->state;
      s.screen_ = element->screen;
      s.host_ = &host;
      s.context_.emplace(host, theme);
      s.attached_ = true;
      s.initState();
    }
    return element;
  }

  void remove(Element& element) {
    for (auto& child : element.children) remove(*child);
    element.children.clear();
    if (element.state && element.state->attached_) {
      element.state->attached_ = false;
      element.state->dispose();
    }
  }

  // Builds `element` if anything it reads has changed, and replaces the
  // screens inside its content by their own content, reusing the element's
  // previous children where position and type match.
  Node expand(Element& element, const Theme* theme) {
    const bool dirty = element.state && element.state->dirty_;
    if (element.stale || dirty || element.builtTheme != theme) {
      if (element.state) {
        element.state->context_.emplace(host, theme);
        element.state->dirty_ = false;
        element.built = element.state->build(*element.state->context_);
      } else {
        BuildContext context(host, theme);
        element.built = element.screen->build(context);
      }
      element.stale = false;
      element.builtTheme = theme;
    }
    Node node = element.built;
    auto previous = std::move(element.children);
    element.children.clear();
    std::size_t index = 0;
    expandSlots(node, element, previous, index, theme);
    for (std::size_t i = index; i < previous.size(); ++i) {
      if (previous[i]) remove(*previous[i]);
    }
    return node;
  }

  void expandSlots(Node& node, Element& owner, std::vector<std::unique_ptr<Element>>& previous, std::size_t& index,
                   const Theme* theme) {
    if (node.kind == NodeKind::Application) {
      theme = node.theme ? node.theme.get() : theme;
      if (node.screen) {
        node.children.clear();
        node.children.push_back(expandChild(node.screen, owner, previous, index, theme));
      }
      return;
    }
    if (node.kind == NodeKind::ScreenSlot) {
      auto screen = node.screen;
      node = expandChild(screen, owner, previous, index, theme);
      return;
    }
    for (auto& child : node.children) expandSlots(child, owner, previous, index, theme);
    if (node.floating) expandSlots(*node.floating, owner, previous, index, theme);
  }

  Node expandChild(const std::shared_ptr<const Screen>& screen, Element& owner,
                   std::vector<std::unique_ptr<Element>>& previous, std::size_t& index, const Theme* theme) {
    std::unique_ptr<Element> element;
    if (index < previous.size() && previous[index] &&
        std::type_index(typeid(*previous[index]->screen)) == std::type_index(typeid(*screen))) {
      element = std::move(previous[index]);
      if (element->screen != screen) {
        element->screen = screen;
        element->stale = true;
        if (element->state) element->state->screen_ = screen;
      }
    } else {
      if (index < previous.size() && previous[index]) remove(*previous[index]);
      element = create(screen, theme);
    }
    ++index;
    Node content = expand(*element, theme);
    owner.children.push_back(std::move(element));
    return content;
  }

  Node rebuild(const std::shared_ptr<const Theme>& theme) {
    building = true;
    Node content = expand(*root, theme.get());
    building = false;
    Node app;
    if (content.kind == NodeKind::Application) {
      app = std::move(content);
    } else {
      app.kind = NodeKind::Application;
      app.theme = theme;
      app.children.push_back(std::move(content));
    }
    for (const auto& dialog : dialogs) {
      Node layer;
      layer.kind = NodeKind::ModalLayer;
      layer.onPressed = dialog.onBackdrop;
      layer.children.push_back(dialog.content);
      app.children.push_back(std::move(layer));
    }
    return app;
  }

  std::shared_ptr<const Theme> fallbackTheme;
};

Host::Host(async::RunLoop& loop, Renderer& renderer) : impl_(std::make_unique<Impl>(*this, loop, renderer)) {}

Host::~Host() {
  *impl_->alive = false;
  unmount();
}

void Host::mount(std::shared_ptr<const Screen> root) {
  assert(!impl_->root && "one root per host");
  // The root itself is matched like any other screen; the element for it is
  // created on the first expansion.
  struct RootScreen final : Screen {
    explicit RootScreen(std::shared_ptr<const Screen> s) : inner(std::move(s)) {}
    Node build(BuildContext&) const override { return screenSlot(inner); }
    std::shared_ptr<const Screen> inner;
  };
  impl_->root = std::make_unique<Element>();
  impl_->root->screen = std::make_shared<RootScreen>(std::move(root));
  impl_->rebuildScheduled = true;
  flush();
}

void Host::setFallbackTheme(std::shared_ptr<const Theme> theme) { impl_->fallbackTheme = std::move(theme); }

void Host::unmount() {
  if (!impl_->root) return;
  auto root = std::move(impl_->root);
  impl_->remove(*root);
  impl_->rebuildScheduled = false;
  // A dialog still open when the window goes away ends as if dismissed, so
  // that whoever waits on it gets its answer instead of waiting forever.
  auto dialogs = std::move(impl_->dialogs);
  impl_->dialogs.clear();
  for (auto it = dialogs.rbegin(); it != dialogs.rend(); ++it) {
    if (it->onBackdrop) it->onBackdrop();
  }
  tree_ = Node{};
}

void Host::scheduleRebuild() {
  if (impl_->rebuildScheduled || !impl_->root) return;
  impl_->rebuildScheduled = true;
  std::weak_ptr<bool> alive = impl_->alive;
  impl_->loop.post([this, alive] {
    if (auto a = alive.lock(); a && *a) flush();
  });
}

void Host::flush() {
  if (!impl_->rebuildScheduled || !impl_->root) return;
  impl_->rebuildScheduled = false;
  assert(!impl_->building && "a build must not cause another build");
  tree_ = impl_->rebuild(impl_->fallbackTheme);
  ++buildCount_;
  // Before the renderer sees it: a surface's engine is wired (its permission
  // handler registered) by the time the page can be on screen.
  attachSurfaces(tree_);
  impl_->renderer.render(tree_);
}

bool Host::offerKey(const NativeKey& key) { return impl_->renderer.offerKey(key); }

std::size_t Host::openDialog(Node dialog, std::function<void()> onBackdrop) {
  const std::size_t id = impl_->nextDialogId++;
  impl_->dialogs.push_back({id, std::move(dialog), std::move(onBackdrop)});
  scheduleRebuild();
  return id;
}

void Host::closeDialog(std::size_t id) {
  auto& dialogs = impl_->dialogs;
  auto it = std::find_if(dialogs.begin(), dialogs.end(), [id](const auto& d) { return d.id == id; });
  if (it == dialogs.end()) return;
  // The caller is usually one of the closing dialog's own callbacks: free them
  // only after it has returned.
  auto closing = std::make_shared<Impl::Dialog>(std::move(*it));
  dialogs.erase(it);
  impl_->loop.post([closing] {});
  scheduleRebuild();
}

std::size_t Host::openDialogCount() const noexcept { return impl_->dialogs.size(); }

}  // namespace vd::ui
