#include "webview/webview2/load_errors.h"

#include "webview/webview2/engine_values.h"

namespace vd::webview::webview2 {

namespace {

class Table final : public LoadErrors {
 public:
  Kind kindOf(std::string_view domain, int code) const override {
    if (domain == kBecameDownloadDomain) return Kind::handedElsewhere;
    // The engine's word for a navigation that was stopped, or that a newer one replaced.
    if (domain == kEngineStatusDomain && code == static_cast<int>(WebErrorStatus::operationCanceled)) {
      return Kind::cancelled;
    }
    return Kind::failure;
  }

  // No failure here is a commit of about:blank in place of the address
  // asked for (WebKitGTK's way of refusing a port): this engine's commit
  // always names the navigation's own address.
  std::optional<WebErrorStatus> engineStatusOf(const LoadFailure& failure) const override {
    // Our own stop comes back as a cancellation; it means no response in time.
    if (failure.watchdogStopped) return WebErrorStatus::timeout;
    if (failure.superseded || failure.domain == kBecameDownloadDomain) return std::nullopt;
    if (failure.refusedDestination) return WebErrorStatus::redirectFailed;
    // A status newer than the table is no error the card could name.
    return failure.domain == kEngineStatusDomain ? webErrorStatusFromEngine(failure.code) : std::nullopt;
  }

  LoadFailure cutShort() const override {
    LoadFailure failure;
    failure.domain = kEngineStatusDomain;
    failure.code = static_cast<int>(WebErrorStatus::connectionAborted);
    return failure;
  }
};

}  // namespace

const LoadErrors& webView2LoadErrors() {
  static const Table table;
  return table;
}

}  // namespace vd::webview::webview2
