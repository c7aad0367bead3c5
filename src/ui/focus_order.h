// The window's Tab order when an embedded page is one of its stops. A page
// whose engine keeps the keyboard in a window of its own cannot be walked
// by the toolkit: the host hands it the keyboard, and the page hands it
// back when Tab (or Shift+Tab) runs past its own elements. Both go round
// the same order as the window's controls, as GTK's focus chain does.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

namespace vd::ui {

enum class TabDirection { forward, backward };

// Where a page's keyboard starts: at its first element, at its last, or
// wherever the page had it.
enum class PageEntry { resume, first, last };

struct TabTarget {
  std::size_t stop = 0;
  // For a page: Tab enters at its first element, Shift+Tab at its last.
  PageEntry entry = PageEntry::resume;
  friend bool operator==(const TabTarget&, const TabTarget&) = default;
};

// The stop that Tab (forward) or Shift+Tab (backward) moves to from the
// stop `from`, round the ends; from no stop, the first (or last) one.
// `isPage[i]` says whether stop i is a page. A page that lets the keyboard
// go moves on the same way from its own stop; when it is the only stop, the
// keyboard goes round into it again. No value when there is no stop.
std::optional<TabTarget> nextTabStop(const std::vector<bool>& isPage, std::optional<std::size_t> from,
                                     TabDirection direction);

}  // namespace vd::ui
