#include "webview/requesting_page.h"

#include <algorithm>

#include "webview/origin.h"

namespace vd::webview {

void RequestingPage::frameDocument(std::string_view address) {
  // about:blank and about:srcdoc take the origin of the frame that made them.
  if (address.starts_with("about:")) return;
  // A blob: document has the origin of the page that made the blob.
  if (address.starts_with("blob:")) address.remove_prefix(5);
  // data: documents and anything unreadable count as foreign.
  if (!sameOrigin(address, committed_)) foreignFramed_.insert(committed_);
}

bool RequestingPage::refuses(std::string_view frame, const std::vector<PermissionKind>& kinds) const {
  // Named, the frame that asks is judged by itself: a frame of another
  // origin is refused, and so is a frame of the service inside a page of
  // another site, or before any page has committed.
  if (!frame.empty()) return !sameOrigin(frame, committed_);
  if (!foreignFramed_.contains(committed_)) return false;
  // Unnamed, a page that holds a frame of another origin may have let it
  // ask. Engines refuse microphone, camera, location and notifications to
  // such a frame by themselves (Permissions Policy, and their own rule for
  // notifications) unless the page's allow= attribute delegates them: such
  // a request that reaches us comes from the page or from a frame the page
  // chose to trust. Clipboard read and the rest have no such rule: refused.
  return std::ranges::any_of(kinds, [](PermissionKind kind) {
    switch (kind) {
      case PermissionKind::microphone:
      case PermissionKind::camera:
      case PermissionKind::geoLocation:
      case PermissionKind::notifications:
        return false;
      default:
        return true;
    }
  });
}

}  // namespace vd::webview
