#include "webview/load_failure.h"

namespace vd::webview {

std::optional<WebErrorStatus> LoadErrors::statusOf(const LoadFailure& failure) const {
  // The page the user asked for cannot be shown: its server sent the client
  // off to an address no page may open (a local file, plain http). The link
  // policy is the same on every engine, and so is what its refusal means.
  if (failure.redirectRefused) return WebErrorStatus::redirectFailed;
  return engineStatusOf(failure);
}

}  // namespace vd::webview
