#include "webview/download_gate.h"

#include <utility>

#include "webview/origin.h"

namespace vd::webview {

DownloadGate::Verdict DownloadGate::decide(bool userInitiated, std::string_view page, std::int64_t lastInputUs) {
  if (userInitiated) return Verdict::save;
  // One prompt at a time: a page that starts downloads in a loop gets the
  // user's one answer, not a stack of prompts to click away.
  if (asking_) return Verdict::refuse;
  if (!refusedPage_.empty() && refusedPage_ == page && lastInputUs <= refusedAtUs_) return Verdict::refuse;
  asking_ = true;
  return Verdict::ask;
}

void DownloadGate::refused(std::string page, std::int64_t nowUs) {
  refusedPage_ = std::move(page);
  refusedAtUs_ = nowUs;
}

std::string siteOf(std::string_view address) {
  const auto origin = originOf(address);
  if (!origin) return {};
  const int usual = origin->scheme == "https" ? 443 : 80;
  return origin->port == usual ? origin->host : origin->host + ":" + std::to_string(origin->port);
}

}  // namespace vd::webview
