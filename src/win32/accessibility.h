// UI Automation for the drawn controls: the window answers WM_GETOBJECT with
// a fragment root whose children are the controls the renderer describes
// (buttons with their names, the alert card, the dialog, the snackbar, the
// progress indicators and the texts, the find bar's field). Buttons are
// pressed through the Invoke pattern; the field's text is read and set
// through the Value pattern. The providers are uia_root_provider and
// uia_control_provider, on the tree of uia_tree.
#pragma once

#include <windows.h>
#include <uiautomationcore.h>

#include <cstdint>
#include <memory>

#include "com/ptr.h"
#include "win32/accessible_control.h"
#include "win32/uia_tree.h"

namespace vd::win32 {

class Accessibility {
 public:
  using Describe = UiaTree::Describe;
  using Activate = UiaTree::Activate;
  using SetValue = UiaTree::SetValue;

  Accessibility(HWND window, Describe describe, Activate activate, SetValue setValue);
  ~Accessibility();
  Accessibility(const Accessibility&) = delete;
  Accessibility& operator=(const Accessibility&) = delete;

  // WM_GETOBJECT. False when the request is not UI Automation's.
  bool answer(WPARAM wParam, LPARAM lParam, LRESULT* result);
  // After a render: providers of controls that left stop answering.
  void treeChanged();
  // Raises the focus event for the control, if a client listens.
  void focusChanged(std::uint64_t serial);
  // The fragment root (tests walk it).
  ComPtr<IRawElementProviderFragmentRoot> root();

 private:
  std::shared_ptr<UiaTree> tree_;
};

}  // namespace vd::win32
