#include "win32/modal_focus.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace vd::win32 {

using ui::NodeKind;

namespace {

// The page keeps the keyboard in the engine's window, which the Tab order
// cannot walk: it is one stop of it, handed the keyboard through its source.
bool isPageStop(const Element& e) { return e.kind == NodeKind::WebViewSurface && e.node.surface && !e.inert; }

Element* firstControl(Element& e) {
  Element* found = nullptr;
  visit(e, [&](Element& x) {
    if (!found && isButton(x.kind) && x.enabled() && !x.inert) found = &x;
  });
  return found;
}

// The rules decide the layers; the controls below a layer follow it, down to
// the next stack, whose layers the rules decide again. A closed find bar's
// buttons are not there: no Tab stop, no click.
void markDown(Element& e, bool inert) {
  e.inert = inert;
  if (e.kind == NodeKind::Stack) return;
  const bool closedBar = e.kind == NodeKind::FindBar && !e.isOpenField();
  for (auto& c : e.children) markDown(*c, inert || closedBar);
  if (e.floating) markDown(*e.floating, inert);
}

}  // namespace

ModalFocus::ModalFocus(HWND window, const Reconciler& tree, Hooks hooks)
    : window_(window), tree_(tree), hooks_(std::move(hooks)) {}

void ModalFocus::beforeRender() {
  dialogsBefore_ = dialogSerials();
  newLayer_ = nullptr;
}

void ModalFocus::made(NodeKind parentKind, std::size_t index, Element& e) {
  if (!newLayer_ && ui::isFocusTakingLayer(parentKind, index, e.kind)) newLayer_ = &e;
}

void ModalFocus::findBarChanged(Element& bar, FindBar::Change change) {
  if (change == FindBar::Change::opened) barOpened_ = bar.serial;
  if (change != FindBar::Change::closed) return;
  bool hadFocus = focus_ == bar.serial;
  for (const auto& c : bar.children) hadFocus = hadFocus || focus_ == c->serial;
  barClosedWithFocus_ = barClosedWithFocus_ || hadFocus;
}

void ModalFocus::afterRender() {
  listenToPages();
  arrange();
  moveFocus(ui::planFocus(dialogsBefore_, dialogSerials(), newLayer_ != nullptr));
  settleFindBar();
  newLayer_ = nullptr;
}

std::vector<std::uint64_t> ModalFocus::dialogSerials() const {
  std::vector<std::uint64_t> serials;
  for (const Element* layer : layers_.dialogs) serials.push_back(layer->serial);
  return serials;
}

void ModalFocus::arrange() {
  shortcutControls_.clear();
  layers_ = ui::windowLayers(tree_.root());
  if (Element* content = layers_.content) {
    visit(*content, [&](Element& e) {
      if ((isButton(e.kind) && e.node.shortcut != ui::Shortcut::none) || e.kind == NodeKind::FindBar) {
        shortcutControls_.push_back(&e);
      }
    });
  }
  ui::markLayers(layers_, markDown);
}

// The controls Tab walks, in order: those of the top dialog while one is
// open, else those of the content that nothing covers.
std::vector<Element*> ModalFocus::focusChain() const {
  std::vector<Element*> chain;
  Element* scope = layers_.focusScope();
  if (!scope) return chain;
  visit(*scope, [&](Element& e) {
    if ((isButton(e.kind) && e.enabled() && !e.inert) || isPageStop(e) || (e.isOpenField() && !e.inert)) {
      chain.push_back(&e);
    }
  });
  return chain;
}

bool ModalFocus::focusUsable(std::uint64_t serial) const {
  Element* e = tree_.find(serial);
  if (!e || !e->enabled() || e->inert) return false;
  const auto chain = focusChain();
  return std::find(chain.begin(), chain.end(), e) != chain.end();
}

void ModalFocus::moveFocus(const ui::FocusPlan& plan) {
  if (plan.remember) focusBeforeDialog_ = focus_;
  if (plan.enterTopDialog) {
    if (Element* c = firstControl(*layers_.topDialog())) focus_ = c->serial;
  }
  if (plan.restoreRemembered) {
    if (focusUsable(focusBeforeDialog_)) focus_ = focusBeforeDialog_;
    focusBeforeDialog_ = 0;
  }
  if (plan.enterNewLayer) {
    if (Element* c = firstControl(*newLayer_)) focus_ = c->serial;
  }
  if (plan.settleOnFirstStop && !focusUsable(focus_)) {
    const auto chain = focusChain();
    focus_ = chain.empty() ? 0 : chain.front()->serial;
  }
}

// An opened find bar takes the keyboard; one that closed with the keyboard
// gives it back to the page it was searching (the hand-over that follows
// the render gives the page its keyboard).
void ModalFocus::settleFindBar() {
  if (Element* bar = tree_.find(std::exchange(barOpened_, 0)); bar && bar->isOpenField() && !topDialog()) {
    focusField(*bar);
  }
  if (!std::exchange(barClosedWithFocus_, false) || pageHasFocus()) return;
  for (Element* stop : focusChain()) {
    if (stop->kind == NodeKind::WebViewSurface) {
      focus_ = stop->serial;
      return;
    }
  }
}

void ModalFocus::focusField(Element& bar) {
  focus_ = bar.serial;
  bar.findBar->selectAll();
  // The keyboard may be in the page's own window (Ctrl+F pressed there).
  if (window_ && GetFocus() != window_) SetFocus(window_);
  hooks_.focusMoved(focus_);
  hooks_.redraw();
}

Element* ModalFocus::focusedField() const {
  Element* e = tree_.find(focus_);
  return e && e->isOpenField() && !e->inert ? e : nullptr;
}

bool ModalFocus::pageHasFocus() const {
  const Element* e = tree_.find(focus_);
  return e && e->kind == NodeKind::WebViewSurface;
}

bool ModalFocus::windowHasKeyboard() const { return !window_ || GetFocus() == window_; }

void ModalFocus::clickOn(Element& control) {
  focus_ = control.serial;
  focusVisible_ = false;
  hooks_.focusMoved(focus_);
}

void ModalFocus::tab(ui::TabDirection direction) { tabFrom(focus_, direction); }

void ModalFocus::tabFrom(std::uint64_t from, ui::TabDirection direction) {
  const auto chain = focusChain();
  std::vector<bool> pages;
  std::optional<std::size_t> at;
  for (std::size_t i = 0; i < chain.size(); ++i) {
    pages.push_back(chain[i]->kind == NodeKind::WebViewSurface);
    if (chain[i]->serial == from) at = i;
  }
  const auto stop = ui::nextTabStop(pages, at, direction);
  if (!stop) return;
  Element* next = chain[stop->stop];
  focusVisible_ = true;
  if (next->kind == NodeKind::WebViewSurface) {
    enterPage(*next, stop->entry);
  } else {
    focusControl(*next);
  }
  hooks_.redraw();
}

void ModalFocus::enterPage(Element& page, ui::PageEntry where) {
  focus_ = page.serial;
  hooks_.focusMoved(0);
  page.node.surface->focus(where);
}

// A control of ours takes the keyboard, from the page too.
void ModalFocus::focusControl(Element& control) {
  const bool fromPage = pageHasFocus();
  focus_ = control.serial;
  hooks_.focusMoved(focus_);
  if (fromPage && window_ && GetActiveWindow() == window_) SetFocus(window_);
}

// Each page says when Tab leaves it; Tab goes on from its stop.
void ModalFocus::listenToPages() {
  if (!tree_.root()) return;
  visit(*tree_.root(), [&](Element& e) {
    if (e.kind != NodeKind::WebViewSurface || !e.node.surface) return;
    ui::SurfaceSource* source = e.node.surface.get();
    source->setFocusLeftHandler([this, source](ui::TabDirection direction) {
      for (Element* stop : focusChain()) {
        if (stop->kind == NodeKind::WebViewSurface && stop->node.surface.get() == source) {
          tabFrom(stop->serial, direction);
          return;
        }
      }
    });
  });
}

void ModalFocus::forgetPages() {
  if (!tree_.root()) return;
  visit(*tree_.root(), [](Element& e) {
    if (e.node.surface) e.node.surface->setFocusLeftHandler(nullptr);
  });
}

void ModalFocus::handOver(std::uint64_t before) {
  if (focus_ == before) return;
  Element* now = tree_.find(focus_);
  const Element* was = tree_.find(before);
  if (now && now->kind == NodeKind::WebViewSurface) {
    enterPage(*now, ui::PageEntry::resume);
  } else if (was && was->kind == NodeKind::WebViewSurface && window_ && GetActiveWindow() == window_) {
    SetFocus(window_);
  }
}

bool ModalFocus::onActivate(WPARAM wParam) {
  if (LOWORD(wParam) == WA_INACTIVE || HIWORD(wParam) != 0 || !pageHasFocus()) return false;
  Element* page = tree_.find(focus_);
  if (!page || !isPageStop(*page)) return false;
  enterPage(*page, ui::PageEntry::resume);
  return true;
}

// The keyboard went to a child window that is none of ours: the page's (a
// click in it). Tab goes on from the page from now on.
void ModalFocus::onKillFocus(HWND to, bool ownWindow) {
  if (!window_ || !to || ownWindow || !IsChild(window_, to)) return;
  for (Element* stop : focusChain()) {
    if (stop->kind == NodeKind::WebViewSurface && stop->shown) {
      focus_ = stop->serial;
      focusVisible_ = false;
      hooks_.focusMoved(0);
      return;
    }
  }
}

}  // namespace vd::win32
