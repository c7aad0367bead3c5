// What "Try again" loads after a load that failed before it showed anything:
// the address that load was asked for, as the link policy let it through.
// Never an address that a server redirected the load to or that the engine
// reports for it: those are the server's word, and a javascript: one loaded
// by the client would run in the page still shown. While the page shown is
// the one to load again (it committed, or nothing failed), there is none.
#pragma once

#include <string>
#include <utility>

#include "webview/link_policy.h"

namespace vd::webview {

class RetryAddress {
 public:
  // A main-frame navigation of the user's or the page's own (not a
  // redirect) has started for `address`.
  void asked(std::string address) {
    asked_ = std::move(address);
    failed_ = false;
  }
  // That load ended without showing its page.
  void failed() noexcept { failed_ = true; }
  // Its page is shown: reloading that page is right from now on.
  void shown() noexcept { failed_ = false; }

  bool hasFailed() const noexcept { return failed_; }
  // What the last navigation asked for, whatever became of it.
  const std::string& asked() const noexcept { return asked_; }
  // The address to load again, or empty when the page shown is to be reloaded.
  std::string toLoad() const { return failed_ && mayLoadInView(asked_) ? asked_ : std::string(); }

 private:
  std::string asked_;
  bool failed_ = false;
};

}  // namespace vd::webview
