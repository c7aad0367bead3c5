// The workspace's page as the tree shows it: a surface source over the web
// view controller. It lives here, above both ui/ and webview/, because only
// the workspace knows both the tree and the engine.
#pragma once

#include <memory>
#include <utility>

#include "ui/node.h"
#include "webview/controller.h"
#include "webview/permission.h"

namespace vd::screens {

class WebViewSurfaceSource final : public ui::SurfaceSource {
 public:
  WebViewSurfaceSource(std::shared_ptr<webview::WebViewController> controller, webview::PermissionHandler handler)
      : controller_(std::move(controller)), handler_(std::move(handler)) {}

  void* nativeView() const noexcept override { return controller_->nativeView(); }

 protected:
  // The controller hands the page's permission requests to the handler from
  // the moment the surface is first shown; once, because the surface is made
  // once per screen.
  void onAttached() override { controller_->setPermissionHandler(std::move(handler_)); }

 private:
  std::shared_ptr<webview::WebViewController> controller_;
  webview::PermissionHandler handler_;
};

}  // namespace vd::screens
