#include "webview/webkit/permission_broker.h"

#include <string_view>
#include <utility>


namespace vd::webview::webkit {

namespace {

// The kinds one engine request stands for. A request for microphone and
// camera together is asked as two, in this order, and granted only if both are.
std::vector<PermissionKind> kindsOf(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    const bool audio = webkit_user_media_permission_is_for_audio_device(media);
    const bool video = webkit_user_media_permission_is_for_video_device(media);
    if (audio && video) return {PermissionKind::microphone, PermissionKind::camera};
    if (audio) return {PermissionKind::microphone};
    if (video) return {PermissionKind::camera};
    // Screen sharing has no kind of its own.
    return {PermissionKind::unknown};
  }
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return {PermissionKind::geoLocation};
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return {PermissionKind::notifications};
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return {PermissionKind::clipboardRead};
  // Device info, media keys, pointer lock, website data access: no kind of
  // the table fits, and "otherSensors" stays for sensors.
  return {PermissionKind::unknown};
}

// WebKit remembers a microphone or camera grant for the view's main frame and
// grants later requests of the same origin again without raising
// permission-request, also after a link to another page of that origin.
// Ending capture is the only public way to make it forget: it drops every
// grant of the page. It does nothing once capture has ended by itself, so a
// grant whose capture ended before the navigation still survives it (its
// next use is stopped when it starts, see captureStateChanged). Called at
// commit, when the previous document is gone: nothing of the new page is
// stopped.
void forgetMediaGrants(WebKitWebView* view) {
  if (webkit_web_view_get_microphone_capture_state(view) != WEBKIT_MEDIA_CAPTURE_STATE_NONE) {
    webkit_web_view_set_microphone_capture_state(view, WEBKIT_MEDIA_CAPTURE_STATE_NONE);
  }
  if (webkit_web_view_get_camera_capture_state(view) != WEBKIT_MEDIA_CAPTURE_STATE_NONE) {
    webkit_web_view_set_camera_capture_state(view, WEBKIT_MEDIA_CAPTURE_STATE_NONE);
  }
}

}  // namespace

void PermissionBroker::noteInput() { input_.noteInput(g_get_monotonic_time()); }

bool PermissionBroker::recentInput() const { return input_.recent(g_get_monotonic_time()); }

void PermissionBroker::pageCommitted(WebKitWebView* view, std::string uri) {
  forgetMediaGrants(view);
  // Nothing the previous document was allowed carries over.
  microphone_.allowed = false;
  camera_.allowed = false;
  page_.committed(std::move(uri));
}

bool PermissionBroker::takeGeolocationStart() {
  if (geolocationAllowed_ <= 0) return false;
  geolocationAllowed_ = 0;
  return true;
}

void PermissionBroker::request(WebKitPermissionRequest* request, std::shared_ptr<void> owner) {
  if (closed_) {
    webkit_permission_request_deny(request);
    return;
  }
  const auto id = nextRequestId_++;
  auto kinds = kindsOf(request);
  // WebKit does not say which frame asks.
  if (page_.refuses({}, kinds)) {
    webkit_permission_request_deny(request);
    return;
  }
  // Held until the workspace answers; a prompt may stay open for long.
  held_.emplace(id, gobj::retain(request));
  // The committed page, not the view's address: while a load is under way
  // that address names the page to come, and the page that asks is still
  // the one being left.
  async::detach(answer(std::move(owner), id, std::move(kinds), page_.address(), recentInput()));
}

// `owner`, kept in the frame, keeps the view and this broker alive until the answer.
async::Task<void> PermissionBroker::answer([[maybe_unused]] std::shared_ptr<void> owner, std::uint64_t id,
                                           std::vector<PermissionKind> kinds, std::string address,
                                           bool userInitiated) {
  auto verdict = PermissionDecision::allow;
  for (PermissionKind kind : kinds) {
    // Named, not a temporary inside the co_await: GCC 12 destroys such
    // temporaries twice.
    auto pending = ask_(PermissionRequest{address, kind, userInitiated});
    verdict = co_await pending;
    if (closed_) co_return;  // closing has refused it already
    if (verdict != PermissionDecision::allow) break;
  }
  auto it = held_.find(id);
  if (it == held_.end()) co_return;
  // Unanswered (no decision), the last reference going away is the engine's
  // own default.
  const auto request = std::move(it->second);
  held_.erase(it);
  if (verdict == PermissionDecision::allow) {
    if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request.get())) ++geolocationAllowed_;
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request.get())) {
      for (PermissionKind kind : kinds) {
        if (kind == PermissionKind::microphone) microphone_.allowed = true;
        if (kind == PermissionKind::camera) camera_.allowed = true;
      }
    }
    webkit_permission_request_allow(request.get());
  } else if (verdict == PermissionDecision::deny) {
    webkit_permission_request_deny(request.get());
  }
}

// WebKit keeps every microphone and camera grant of the page
// (UserMediaPermissionRequestManagerProxy's granted requests) and hands the
// device to later requests of the same frame and origin by itself, without
// permission-request, until capture is stopped through the view or the
// page goes to another origin. Stopping is the only public way to make it
// forget, and it ends the page's capture as well, so a grant is left alone
// while the capture it started runs. What is seen is a capture that starts
// with no "Allow" of ours behind it: a grant the engine gave again. It is
// stopped at once, which drops the engine's grants, so that the page's next
// request is asked about again. While a capture runs (and for the engine's
// three seconds of reporting after its end) further requests of the same
// device are given it without a sign that could be seen here.
void PermissionBroker::captureStateChanged(WebKitWebView* view) {
  const auto check = [view](CaptureDevice& device, WebKitMediaCaptureState state,
                            void (*stop)(WebKitWebView*, WebKitMediaCaptureState)) {
    const bool started = device.state == WEBKIT_MEDIA_CAPTURE_STATE_NONE && state != WEBKIT_MEDIA_CAPTURE_STATE_NONE;
    device.state = state;
    if (state == WEBKIT_MEDIA_CAPTURE_STATE_NONE) {
      // An "Allow" whose capture never started is not kept for a later one.
      device.allowed = false;
    } else if (started && !std::exchange(device.allowed, false)) {
      stop(view, WEBKIT_MEDIA_CAPTURE_STATE_NONE);
    }
  };
  check(microphone_, webkit_web_view_get_microphone_capture_state(view), webkit_web_view_set_microphone_capture_state);
  check(camera_, webkit_web_view_get_camera_capture_state(view), webkit_web_view_set_camera_capture_state);
}

void PermissionBroker::noteFrameResponse(WebKitResponsePolicyDecision* decision) {
  // Every frame's document passes here, whatever origin it comes from;
  // subresources do not.
  if (webkit_response_policy_decision_is_main_frame_main_resource(decision)) return;
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
  const char* uri = response ? webkit_uri_response_get_uri(response) : nullptr;
  page_.frameDocument(uri ? uri : "");
}

void PermissionBroker::close() {
  if (closed_) return;
  closed_ = true;
  // Requests still waiting for the prompt are refused now; their prompts may
  // still close later, and find nothing to answer.
  for (auto& [id, request] : std::exchange(held_, {})) webkit_permission_request_deny(request.get());
}

}  // namespace vd::webview::webkit
