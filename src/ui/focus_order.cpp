/*
 * Picks the next stop in a ring of Tab stops and, when it is a page, the end where the keyboard
 * enters.
 */
#include "ui/focus_order.h"

namespace vd::ui {

std::optional<TabTarget> nextTabStop(const std::vector<bool>& isPage, std::optional<std::size_t> from,
                                     TabDirection direction) {
  const std::size_t count = isPage.size();
  if (count == 0) return std::nullopt;
  const bool forward = direction == TabDirection::forward;
  std::size_t stop = 0;
  if (!from || *from >= count) {
    stop = forward ? 0 : count - 1;
  } else {
    // Adding count first keeps the unsigned index from underflowing: backward from 0 of 3 gives (0
    // + 2) % 3 = 2.
    stop = forward ? (*from + 1) % count : (*from + count - 1) % count;
  }
  TabTarget target{stop, PageEntry::resume};
  if (isPage[stop]) target.entry = forward ? PageEntry::first : PageEntry::last;
  return target;
}

}  // namespace vd::ui
