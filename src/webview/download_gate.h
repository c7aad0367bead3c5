// Which downloads of a page are saved at once, which the user is asked about
// ("Save this file?"), and which are refused without asking, whichever
// engine runs them. A download is the user's own only when it follows their
// click or key press in the view within the activation window; any other is
// saved only once the user agrees, and a page that was refused does not get
// to ask again until the user does something in it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vd::webview {

// The transient activation window of browsers: input this recent makes a
// request (a download, a device, a program for a link) the user's own.
inline constexpr std::int64_t kUserActivationUs = 5LL * 1000 * 1000;

// The user's last own input in the view: a press, a key or a touch, before
// the page sees it. Times are monotonic, in microseconds.
class UserActivation {
 public:
  void noteInput(std::int64_t nowUs) noexcept { lastUs_ = nowUs; }
  bool recent(std::int64_t nowUs) const noexcept { return lastUs_ != 0 && nowUs - lastUs_ <= kUserActivationUs; }
  // 0 before the first input.
  std::int64_t lastUs() const noexcept { return lastUs_; }

 private:
  std::int64_t lastUs_ = 0;
};

// How often a running download's progress is told: twice a second at most,
// so that one that runs for more than a moment shows how far it has come,
// and one that ends at once is told no more than its start and end.
inline constexpr std::int64_t kDownloadProgressEveryUs = 500LL * 1000;

class DownloadGate {
 public:
  enum class Verdict { save, ask, refuse };

  // Where a download goes, once the engine wants a destination for it.
  // `userInitiated` was judged when it started, which is as close to the
  // click that asked for it as an engine lets us see; `page` is the page
  // shown now, `lastInputUs` the time of the user's last input in the view.
  // After `ask`, promptClosed() must follow.
  Verdict decide(bool userInitiated, std::string_view page, std::int64_t lastInputUs);
  void promptClosed() noexcept { asking_ = false; }
  // The user said no to a download of `page`.
  void refused(std::string page, std::int64_t nowUs);

 private:
  bool asking_ = false;
  std::string refusedPage_;
  std::int64_t refusedAtUs_ = 0;
};

// The site as the user knows it from a browser's address bar: the host, and
// the port when it is not the scheme's own. Empty for anything but http(s).
std::string siteOf(std::string_view address);

}  // namespace vd::webview
