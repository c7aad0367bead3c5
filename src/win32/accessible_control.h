// One drawn control as UI Automation presents it: what the renderer
// describes after each render, and what the providers answer from.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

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

}  // namespace vd::win32
