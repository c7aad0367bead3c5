// A page's permission requests on WebKitGTK: which kinds each one stands for,
// whether it follows the user's own input, whether a frame of another origin
// may have made it, the requests held while the user decides, and the grants
// the engine keeps by itself, which are stopped so that the page is asked again.
#pragma once

#include <webkit/webkit.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "async/task.h"
#include "gobj/ref.h"
#include "webview/download_gate.h"
#include "webview/permission.h"
#include "webview/requesting_page.h"

namespace vd::webview::webkit {

class PermissionBroker {
 public:
  // Asks the contract, and through it the user.
  using Ask = std::function<async::Task<PermissionDecision>(PermissionRequest request)>;
  explicit PermissionBroker(Ask ask) : ask_(std::move(ask)) {}
  ~PermissionBroker() { close(); }
  PermissionBroker(const PermissionBroker&) = delete;
  PermissionBroker& operator=(const PermissionBroker&) = delete;

  // permission-request: held until the answer comes. `owner` is kept alive
  // until then.
  void request(WebKitPermissionRequest* request, std::shared_ptr<void> owner);
  // A press, key or touch in the view, before the page sees it.
  void noteInput();
  // Input this recent makes a request the user's own.
  bool recentInput() const;
  std::int64_t lastInputUs() const noexcept { return input_.lastUs(); }
  // The main frame committed `uri`; the previous document and its grants are gone.
  void pageCommitted(WebKitWebView* view, std::string uri);
  // A response policy decision: notes a frame's document of another origin.
  void noteFrameResponse(WebKitResponsePolicyDecision* decision);
  // notify::microphone-capture-state and notify::camera-capture-state.
  void captureStateChanged(WebKitWebView* view);
  // The geolocation manager starts: true when an "Allow" of ours asked for it.
  bool takeGeolocationStart();
  // Requests still waiting for the user are refused; later answers find nothing.
  void close();

 private:
  struct CaptureDevice {
    bool allowed = false;
    WebKitMediaCaptureState state = WEBKIT_MEDIA_CAPTURE_STATE_NONE;
  };

  async::Task<void> answer(std::shared_ptr<void> owner, std::uint64_t id, std::vector<PermissionKind> kinds,
                           std::string address, bool userInitiated);

  Ask ask_;
  bool closed_ = false;
  std::uint64_t nextRequestId_ = 1;
  std::map<std::uint64_t, gobj::Ref<WebKitPermissionRequest>> held_;
  UserActivation input_;
  // Location requests the user allowed whose position has not been asked of
  // the desktop yet.
  int geolocationAllowed_ = 0;
  // The same for the microphone and the camera: an "Allow" whose capture
  // has not started yet, and the capture state last seen.
  CaptureDevice microphone_;
  CaptureDevice camera_;
  // The page that asks is the committed one until the next commit, also
  // while a newer load is under way and the view's address already names it.
  RequestingPage page_;
};

}  // namespace vd::webview::webkit
