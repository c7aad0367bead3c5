// What the UI Automation providers of one window answer from: the controls
// as the last render described them, the host's calls for pressing a
// button and setting a field's text, and the providers handed out so far.
// Each provider holds the tree; the tree lists them without a reference,
// so that a control asked for again gets the provider a client still holds,
// and a provider leaves the list when its last reference goes.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "com/ptr.h"
#include "win32/accessible_control.h"

namespace vd::win32 {

class UiaControlProvider;
class UiaRootProvider;

class UiaTree : public std::enable_shared_from_this<UiaTree> {
 public:
  using Describe = std::function<std::vector<AccessibleControl>()>;
  using Activate = std::function<void(std::uint64_t serial)>;
  using SetValue = std::function<void(std::uint64_t serial, const std::string& value)>;

  UiaTree(HWND window, Describe describe, Activate activate, SetValue setValue);
  UiaTree(const UiaTree&) = delete;
  UiaTree& operator=(const UiaTree&) = delete;

  HWND window() const noexcept { return window_; }
  // False once the window's drawing has gone (end()).
  bool alive() const noexcept { return alive_; }
  // Providers that clients still hold answer "not available" from now on.
  void end();

  // As of the last refresh, in the order they are drawn.
  const std::vector<AccessibleControl>& controls() const noexcept { return controls_; }
  // Null for a control that left, and for every control after end().
  const AccessibleControl* find(std::uint64_t serial) const;
  // Describes the controls anew (after a render).
  void refresh();
  // Only the control `serial` has the keyboard focus now (0: none of them).
  void focusOn(std::uint64_t serial);
  // The client area's top left corner on the screen.
  POINT origin() const;

  // The control pressed, as a click presses it.
  void activate(std::uint64_t serial);
  // The field's new text, which a client also reads back at once, before
  // the next render.
  void setValue(std::uint64_t serial, const std::string& utf8);

  // The provider of a control, the one already handed out if a client
  // still holds it.
  ComPtr<UiaControlProvider> providerFor(std::uint64_t serial);
  // The fragment root, made on demand.
  ComPtr<UiaRootProvider> rootProvider();
  // From the providers' destructors.
  void forget(const UiaControlProvider* provider);
  void forget(const UiaRootProvider* root);

 private:
  HWND window_ = nullptr;
  Describe describe_;
  Activate activate_;
  SetValue setValue_;
  bool alive_ = true;
  std::vector<AccessibleControl> controls_;
  std::vector<UiaControlProvider*> providers_;  // handed out, not held
  UiaRootProvider* root_ = nullptr;  // not held
};

}  // namespace vd::win32
