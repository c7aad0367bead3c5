// The main frame's load on WebView2, mapped onto the shared load tracker,
// which decides what the workspace hears of it, as it does on Linux: the
// no-response watchdog (also for a document that trickles in after its
// commit), a refused redirect as RedirectFailed, a stop or a newer
// navigation told apart, a load that became a download as no failure. And
// the downloads themselves, kept by EngineDownloads.
#include "async/next_turn.h"
#include "webview/webview2/com_string.h"
#include "webview/webview2/load_errors.h"
#include "webview/webview2/loader_library.h"
#include "webview/webview2/webview2_engine.h"

namespace vd::webview::webview2 {

void WebView2Engine::navigationStarted(const std::string& address, bool redirect) {
  if (redirect) {
    address_ = address;
    loads_.redirected(address);
    return;
  }
  address_ = address;
  loading_ = true;
  committed_ = false;
  documentArrived_ = false;
  stoppedByWatchdog_ = false;
  becameDownload_ = false;
  loads_.navigationDecided(address, false);
  loads_.loadingChanged(true);
  loads_.started(address);
}

void WebView2Engine::redirectRefused() { loads_.redirectRefused(); }

void WebView2Engine::pageCommitted() {
  if (!loading_ || committed_) return;
  committed_ = true;
  // ContentLoading carries no status; a response the engine shows is a page.
  loads_.committed(address_, 0);
}

void WebView2Engine::documentArrived() {
  if (!loading_) return;
  documentArrived_ = true;
  loads_.mainDocumentArrived();
}

void WebView2Engine::navigationEnded(std::optional<long long> errorStatus) {
  if (!loading_) return;
  // After our stop the engine may still call what had arrived a success;
  // the page did not arrive in time all the same.
  if (stoppedByWatchdog_ && !errorStatus) errorStatus = static_cast<long long>(WebErrorStatus::operationCanceled);
  if (!errorStatus) {
    // A page shown without ContentLoading first commits here.
    if (!committed_) pageCommitted();
    loads_.finished();
  } else if (becameDownload_) {
    loads_.failed(committed_, address_.c_str(), kBecameDownloadDomain, 0);
  } else {
    // The tracker's table keeps the engine's number as it is; a number
    // outside the contract's statuses reports nothing.
    const auto code = *errorStatus >= 0 && *errorStatus <= 0x7FFF ? static_cast<int>(*errorStatus) : -1;
    loads_.failed(committed_, address_.c_str(), kEngineStatusDomain, code);
  }
  loading_ = false;
  loads_.loadingChanged(false);
}

void WebView2Engine::stopLoading() {
  if (!view_ || !loading_) return;
  stoppedByWatchdog_ = true;
  // The engine then ends the navigation as cancelled, which the tracker
  // reads as the timeout it is.
  view_->stop();
}

bool WebView2Engine::startBodyCheck() {
  if (!view_) return false;
  const auto check = ++bodyCheck_;
  const std::weak_ptr<Engine> weak = weak_from_this();
  return view_->checkMainBody([this, weak, check](bool shortBody) {
    if (auto alive = weak.lock(); alive && check == bodyCheck_) loads_.bodyChecked(shortBody);
  });
}

void WebView2Engine::downloadStarting(ICoreWebView2DownloadStartingEventArgs* args, const std::string& page,
                                      bool userInitiated, std::int64_t lastInputUs) {
  if (released_) {
    args->put_Cancel(TRUE);
    return;
  }
  // The navigation under way became this download when the engine saves
  // what that navigation asked for; a page's other downloads leave it be.
  ComPtr<ICoreWebView2DownloadOperation> operation;
  if (loading_ && SUCCEEDED(args->get_DownloadOperation(operation.GetAddressOf())) && operation &&
      toUtf8(readString(operation.Get(), &ICoreWebView2DownloadOperation::get_Uri).value_or(L"")) == address_) {
    becameDownload_ = true;
  }
  if (!downloads_) {
    const auto setup = setup_();
    downloads_ = std::make_unique<EngineDownloads>(EngineDownloads::Desktop{setup.downloadsFolder, setup.showDownload},
                                                   [this] { return sink(); });
  }
  downloads_->start(args, page, userInitiated, lastInputUs);
}

async::Task<void> WebView2Engine::openDownload(std::uint64_t id, DownloadTarget target) {
  auto self = std::static_pointer_cast<WebView2Engine>(shared_from_this());
  co_await async::nextTurn(async::currentRunLoop());
  // On a turn of its own, never inside the workspace's click: the shell may
  // show a dialog with a message loop of its own.
  if (downloads_) downloads_->open(id, target);
}

}  // namespace vd::webview::webview2
