#include "win32/uia_tree.h"

#include <algorithm>
#include <utility>

#include "win32/uia_control_provider.h"
#include "win32/uia_root_provider.h"

namespace vd::win32 {

UiaTree::UiaTree(HWND window, Describe describe, Activate activate, SetValue setValue)
    : window_(window), describe_(std::move(describe)), activate_(std::move(activate)),
      setValue_(std::move(setValue)) {}

void UiaTree::end() {
  alive_ = false;
  controls_.clear();
  describe_ = nullptr;
  activate_ = nullptr;
  setValue_ = nullptr;
}

const AccessibleControl* UiaTree::find(std::uint64_t serial) const {
  if (!alive_) return nullptr;
  for (const auto& c : controls_) {
    if (c.serial == serial) return &c;
  }
  return nullptr;
}

void UiaTree::refresh() { controls_ = alive_ && describe_ ? describe_() : std::vector<AccessibleControl>{}; }

void UiaTree::focusOn(std::uint64_t serial) {
  for (auto& c : controls_) c.focused = c.serial == serial;
}

POINT UiaTree::origin() const {
  POINT p{0, 0};
  if (window_) ClientToScreen(window_, &p);
  return p;
}

void UiaTree::activate(std::uint64_t serial) {
  // A copy: the press may render, or close the window and end the tree.
  auto activate = activate_;
  if (activate) activate(serial);
}

void UiaTree::setValue(std::uint64_t serial, const std::string& utf8) {
  auto setValue = setValue_;  // a copy: the edit may render
  if (setValue) setValue(serial, utf8);
  for (auto& control : controls_) {
    if (control.serial == serial) control.value = utf8;
  }
}

ComPtr<UiaControlProvider> UiaTree::providerFor(std::uint64_t serial) {
  for (UiaControlProvider* p : providers_) {
    if (p->serial() == serial) return ComPtr<UiaControlProvider>(p);
  }
  auto made = com::adopt(new UiaControlProvider(shared_from_this(), serial));
  providers_.push_back(made.Get());
  return made;
}

ComPtr<UiaRootProvider> UiaTree::rootProvider() {
  if (root_) return ComPtr<UiaRootProvider>(root_);
  auto made = com::adopt(new UiaRootProvider(shared_from_this()));
  root_ = made.Get();
  return made;
}

void UiaTree::forget(const UiaControlProvider* provider) {
  providers_.erase(std::remove(providers_.begin(), providers_.end(), provider), providers_.end());
}

void UiaTree::forget(const UiaRootProvider* root) {
  if (root_ == root) root_ = nullptr;
}

}  // namespace vd::win32
