#include "win32/accessibility.h"

#include <unordered_set>
#include <utility>

#include "win32/uia_control_provider.h"
#include "win32/uia_core.h"
#include "win32/uia_root_provider.h"

namespace vd::win32 {

namespace {

// From uiautomationcoreapi.h, which mingw ships in a form C++ cannot read
// (a parameter named `new`).
constexpr long kRootObjectId = -25;

// What mingw's UI Automation headers leave out: the events, as Windows' own
// headers define them.
constexpr EVENTID kFocusChangedEvent = 20005;
constexpr EVENTID kSystemAlertEvent = 20023;
constexpr EVENTID kLiveRegionChangedEvent = 20024;

IRawElementProviderSimple* simpleOf(const ComPtr<UiaControlProvider>& provider) {
  return static_cast<IRawElementProviderSimple*>(provider.Get());
}

}  // namespace

Accessibility::Accessibility(HWND window, Describe describe, Activate activate, SetValue setValue)
    : tree_(std::make_shared<UiaTree>(window, std::move(describe), std::move(activate), std::move(setValue))) {}

Accessibility::~Accessibility() { tree_->end(); }

bool Accessibility::answer(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (static_cast<long>(lParam) != kRootObjectId || !tree_->window()) return false;
  const auto& core = UiaCore::get();
  if (!core.returnProvider) return false;
  if (tree_->controls().empty()) tree_->refresh();
  const auto root = tree_->rootProvider();
  *result = core.returnProvider(tree_->window(), wParam, lParam, static_cast<IRawElementProviderSimple*>(root.Get()));
  return true;
}

void Accessibility::treeChanged() {
  std::unordered_set<std::uint64_t> before;
  for (const auto& c : tree_->controls()) before.insert(c.serial);
  tree_->refresh();
  const auto& core = UiaCore::get();
  if (!core.clientsListen()) return;
  // An alert (the card) or a status (the snackbar) that appeared is read out.
  for (const auto& c : tree_->controls()) {
    if (before.count(c.serial) || (c.role != AccessibleRole::alert && c.role != AccessibleRole::status)) continue;
    core.raiseEvent(simpleOf(tree_->providerFor(c.serial)),
                    c.role == AccessibleRole::alert ? kSystemAlertEvent : kLiveRegionChangedEvent);
  }
}

void Accessibility::focusChanged(std::uint64_t serial) {
  tree_->focusOn(serial);
  const auto& core = UiaCore::get();
  if (!serial || !core.clientsListen()) return;
  core.raiseEvent(simpleOf(tree_->providerFor(serial)), kFocusChangedEvent);
}

ComPtr<IRawElementProviderFragmentRoot> Accessibility::root() {
  if (tree_->controls().empty()) tree_->refresh();
  return tree_->rootProvider();
}

}  // namespace vd::win32
