// A failed main-frame load: the facts the load tracker gathered of it, and
// the table that says what they mean as a web error status. Every status a
// load is reported with comes from a LoadErrors: the few decisions that are
// the same on every engine are made here, once, and the rest by the
// engine's own table, which knows how that engine names its errors.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "webview/web_error_status.h"

namespace vd::webview {

// Why the engine's request for credentials of this load was answered with cancel.
enum class CancelledAuthentication { none, server, proxy, clientCertificate };

// What our own TLS handshake with the server found, for a load the engine
// ended with an unexplained cancellation, without telling its certificate flags.
struct CertificateCheck {
  // The engine's certificate flags the server's certificate failed with; 0 when it passed.
  std::uint32_t tlsFlags = 0;
  // Why the connection failed before a certificate could be judged, in the
  // engine's error names; empty when it did not.
  std::string_view domain;
  int code = 0;
};

// The facts of a failed load, as the engine's table needs them.
struct LoadFailure {
  // The engine's name for the error: its error domain (empty when there was
  // none) and its code there.
  std::string_view domain;
  int code = 0;
  // The engine's certificate flags for this load, if it told them.
  std::uint32_t tlsFlags = 0;
  CancelledAuthentication authentication = CancelledAuthentication::none;
  // Our no-response watchdog stopped this load.
  bool watchdogStopped = false;
  // A newer navigation took over: the engine cancelled this one for it.
  bool superseded = false;
  // The load had been redirected before it failed.
  bool redirected = false;
  // The engine named, for a load that asked for the service's kind of
  // address, one that the client never opens (javascript:, data:, about:):
  // where a server's redirect led.
  bool refusedDestination = false;
  // The link policy refused a redirect of this load before the engine
  // followed it; nothing else about the load matters then.
  bool redirectRefused = false;
  // The engine committed about:blank in place of the address the load
  // asked for, and reported no failure of its own.
  bool blankCommittedInstead = false;
  // Set once our own look at the server's certificate has finished.
  std::optional<CertificateCheck> certificateCheck;
};

// How one engine names the end of a failed load, and what a failure means
// as a status. The table is the engine's, below the few decisions that are
// every engine's alike; what follows from it (a stop, a takeover, a retry)
// is the tracker's.
class LoadErrors {
 public:
  enum class Kind {
    failure,    // the network, the server or the engine failed
    cancelled,  // the engine's own cancellation: a stop, or a newer load taking over
    // A cancellation that the engine also gives, now and then, for a server
    // with a bad certificate, without telling its flags.
    cancelledUnexplained,
    // The load became a download, or its response was ignored: nothing failed.
    handedElsewhere,
  };
  virtual Kind kindOf(std::string_view domain, int code) const = 0;
  // The status to report, or no value when the failure is not an error for
  // the user (a superseded load, a load the engine hands elsewhere): what
  // every engine means alike, else what the engine's table says.
  std::optional<WebErrorStatus> statusOf(const LoadFailure& failure) const;
  // What a main document shorter than its response promised is reported as.
  virtual LoadFailure cutShort() const = 0;

 protected:
  ~LoadErrors() = default;

 private:
  // The engine's own reading of a failure that no shared decision covers.
  virtual std::optional<WebErrorStatus> engineStatusOf(const LoadFailure& failure) const = 0;
};

}  // namespace vd::webview
