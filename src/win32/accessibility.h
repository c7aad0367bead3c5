// UI Automation for the drawn controls: the window answers WM_GETOBJECT with
// a fragment root whose children are the controls the renderer describes
// (buttons with their names, the alert card, the dialog, the snackbar, the
// progress indicators and the texts, the find bar's field). Buttons can be
// invoked; the field's text is read and set through the Value pattern.
#pragma once

#include <windows.h>
#include <uiautomationcore.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vd::win32 {

enum class AccessibleRole { button, alert, dialog, status, progress, text, edit };

struct AccessibleControl {
  std::uint64_t serial = 0;  // stable while the control stays in the tree
  AccessibleRole role = AccessibleRole::text;
  std::string name;
  std::string description;
  std::string value;  // edit: its text
  RECT bounds{};  // client coordinates, physical pixels
  // The child window the control is shown in over the page, if it floats
  // there: the control stands for that window in the tree.
  HWND host = nullptr;
  bool enabled = true;
  bool focused = false;
};

class Accessibility {
 public:
  using Describe = std::function<std::vector<AccessibleControl>()>;
  using Activate = std::function<void(std::uint64_t serial)>;
  using SetValue = std::function<void(std::uint64_t serial, const std::string& value)>;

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
  // The fragment root, with a reference for the caller (tests walk it).
  IRawElementProviderFragmentRoot* root();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace vd::win32
