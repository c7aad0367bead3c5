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
#include <set>
#include <string>
#include <vector>

#include "async/task.h"
#include "gobj/ref.h"
#include "webview/permission.h"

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
  std::int64_t lastInputUs() const noexcept { return lastInputUs_; }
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
  bool mayComeFromForeignFrame(const std::vector<PermissionKind>& kinds) const;

  Ask ask_;
  bool closed_ = false;
  std::uint64_t nextRequestId_ = 1;
  std::map<std::uint64_t, gobj::Ref<WebKitPermissionRequest>> held_;
  std::int64_t lastInputUs_ = 0;
  // Location requests the user allowed whose position has not been asked of
  // the desktop yet.
  int geolocationAllowed_ = 0;
  // The same for the microphone and the camera: an "Allow" whose capture
  // has not started yet, and the capture state last seen.
  CaptureDevice microphone_;
  CaptureDevice camera_;
  // The main frame's address as it committed: the page that asks is this
  // one until the next commit, also while a newer load is under way and the
  // view's address already names it.
  std::string committedUri_;
  // Committed addresses whose documents have held a frame of another origin.
  // By address, not by load: a page brought back from the back-forward
  // cache keeps its frames without loading them again.
  std::set<std::string> foreignFramed_;
};

}  // namespace vd::webview::webkit
