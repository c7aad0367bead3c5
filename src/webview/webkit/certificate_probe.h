// Our own look at a server's certificate, for a load that the engine ended
// with a bare g-io cancellation without telling its certificate flags: a
// TLS handshake with the server that reads why its certificate fails and
// never accepts it, so no request is ever sent.
#pragma once

#include <functional>
#include <string>

#include "webview/webkit/load_error_map.h"

namespace vd::webview::webkit {

class CertificateProbe {
 public:
  using Done = std::function<void(CertificateCheck found)>;
  explicit CertificateProbe(Done done) : done_(std::move(done)) {}
  ~CertificateProbe() { abandon(); }
  CertificateProbe(const CertificateProbe&) = delete;
  CertificateProbe& operator=(const CertificateProbe&) = delete;

  // Looks at the certificate of `uri`'s server, in place of a look still in
  // progress; `done` hears the finding. False when `uri` has no TLS server to ask.
  bool start(const std::string& uri);
  // Nobody wants the finding any more (a newer load, the view going).
  void abandon();

 private:
  struct Pending;
  Done done_;
  Pending* pending_ = nullptr;  // owned by its GIO callback, which always comes
};

}  // namespace vd::webview::webkit
