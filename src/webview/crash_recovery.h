// What a dead web process leads to, on every engine: the backends only say
// when one died.
//
// A web process dies of a crash, of the memory limit, or of a kill; a page
// that does not cause it comes back with one reload, which the user should
// not have to ask for. A page that takes its process down again soon after
// would do so in a loop: then the user gets the card and decides.
#pragma once

#include <cstdint>
#include <optional>

#include "webview/web_error_status.h"

namespace vd::webview {

// The status of the card for a page whose process keeps dying. Nothing of the
// network, the server or its certificate failed, and the process did not die
// of the user's own cancelling: of the web error statuses, only
// "UnexpectedError" says what happened.
inline constexpr WebErrorStatus kWebProcessGoneStatus = WebErrorStatus::unexpectedError;

class CrashRecovery {
 public:
  enum class Action { reload, showCard };

  // A second death this soon after the last one shows the card.
  static constexpr std::int64_t kWindowUs = 60LL * 1000 * 1000;

  // Called for every death of the view's web process, with a monotonic time.
  Action onProcessGone(std::int64_t nowUs) {
    const bool again = last_ && nowUs - *last_ < kWindowUs;
    last_ = nowUs;
    return again ? Action::showCard : Action::reload;
  }

 private:
  std::optional<std::int64_t> last_;
};

}  // namespace vd::webview
