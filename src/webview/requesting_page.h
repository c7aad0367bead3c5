// Which page a permission request speaks for, whichever engine runs it: the
// main frame's page as it committed, also while a newer load is under way
// and the view's address already names the next page; and whether the
// request may have come from a frame of another origin inside that page.
// The prompt names the page, and the workspace asks only for the service's
// own: a frame of another site must not borrow that voice.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "webview/permission_kind.h"

namespace vd::webview {

class RequestingPage {
 public:
  // The main frame committed `address`: the previous document is gone.
  void committed(std::string address) { committed_ = std::move(address); }
  // A frame's document arrived in the committed page. For engines that do
  // not say which frame asks.
  void frameDocument(std::string_view address);
  const std::string& address() const noexcept { return committed_; }

  // Whether a request for `kinds` is refused without asking. `frame` is the
  // address (or origin) of the frame that asks, as the engine names it, or
  // empty when the engine does not say.
  bool refuses(std::string_view frame, const std::vector<PermissionKind>& kinds) const;

 private:
  std::string committed_;
  // Committed addresses whose documents have held a frame of another origin.
  // By address, not by load: a page brought back from the back-forward
  // cache keeps its frames without loading them again.
  std::set<std::string> foreignFramed_;
};

}  // namespace vd::webview
