#include "win32/accessibility.h"

namespace vd::win32 {

struct Accessibility::State {
  HWND window = nullptr;
  Describe describe;
  Activate activate;
};

Accessibility::Accessibility(HWND window, Describe describe, Activate activate)
    : state_(std::make_shared<State>(State{window, std::move(describe), std::move(activate)})) {}

Accessibility::~Accessibility() = default;

bool Accessibility::answer(WPARAM, LPARAM, LRESULT*) { return false; }
void Accessibility::treeChanged() {}
void Accessibility::focusChanged(std::uint64_t) {}

}  // namespace vd::win32
