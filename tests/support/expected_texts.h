// The user-visible names the client must show, written out here on their own
// so that tests do not read them back from the code under test.
#pragma once

#include <string>
#include <vector>

namespace vd::testing {

// By web error status number, 0 to 18.
inline const std::vector<std::string> kExpectedStatusNames = {
    "WebErrorStatusUnknown",
    "WebErrorStatusCertificateCommonNameIsIncorrect",
    "WebErrorStatusCertificateExpired",
    "WebErrorStatusClientCertificateContainsErrors",
    "WebErrorStatusCertificateRevoked",
    "WebErrorStatusCertificateIsInvalid",
    "WebErrorStatusServerUnreachable",
    "WebErrorStatusTimeout",
    "WebErrorStatusErrorHTTPInvalidServerResponse",
    "WebErrorStatusConnectionAborted",
    "WebErrorStatusConnectionReset",
    "WebErrorStatusDisconnected",
    "WebErrorStatusCannotConnect",
    "WebErrorStatusHostNameNotResolved",
    "WebErrorStatusOperationCanceled",
    "WebErrorStatusRedirectFailed",
    "WebErrorStatusUnexpectedError",
    "WebErrorStatusValidAuthenticationCredentialsRequired",
    "WebErrorStatusValidProxyAuthenticationRequired",
};

// By permission kind number, 0 to 6.
inline const std::vector<std::string> kExpectedKindNames = {
    "unknown", "microphone", "camera", "geoLocation", "notifications", "otherSensors", "clipboardRead"};

}  // namespace vd::testing
