// The workspace's page as the tree shows it: a surface source over the web
// view controller. It lives here, above both ui/ and webview/, because only
// the workspace knows both the tree and the engine.
#pragma once

#include <memory>
#include <optional>
#include <utility>

#include "async/event_stream.h"
#include "async/task.h"
#include "ui/node.h"
#include "webview/controller.h"
#include "webview/permission.h"

namespace vd::screens {

class WebViewSurfaceSource final : public ui::SurfaceSource {
 public:
  WebViewSurfaceSource(std::shared_ptr<webview::WebViewController> controller, webview::PermissionHandler handler)
      : controller_(std::move(controller)), handler_(std::move(handler)) {}
  ~WebViewSurfaceSource() override {
    if (focusLeftSubscription_) async::detach(focusLeftSubscription_->cancel());
  }

  void* nativeView() const noexcept override { return controller_->nativeView(); }

  void focus(ui::PageEntry where) override {
    const auto page = where == ui::PageEntry::first  ? webview::PageFocus::first
                      : where == ui::PageEntry::last ? webview::PageFocus::last
                                                     : webview::PageFocus::resume;
    async::detach(controller_->focusPage(page));
  }

 protected:
  // The controller hands the page's permission requests to the handler from
  // the moment the surface is first shown; once, because the surface is made
  // once per screen. From then on the host also hears when the page lets
  // the keyboard go.
  void onAttached() override {
    controller_->setPermissionHandler(std::move(handler_));
    // Cancelled with the source, so the handler never outlives it.
    focusLeftSubscription_ = controller_->subscribePageFocusLeft([this](webview::FocusDirection direction) {
      focusLeft(direction == webview::FocusDirection::forward ? ui::TabDirection::forward
                                                              : ui::TabDirection::backward);
    });
  }

 private:
  std::shared_ptr<webview::WebViewController> controller_;
  webview::PermissionHandler handler_;
  std::optional<async::Subscription> focusLeftSubscription_;
};

}  // namespace vd::screens
