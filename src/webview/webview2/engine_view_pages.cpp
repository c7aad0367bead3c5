// What a page does beyond its main frame's navigations: when it commits and
// when its document has arrived (for the load tracker's watchdog), where its
// frames go, the addresses it hands to programs of the desktop, and the
// files it sends. Each goes through the same shared rule as on Linux; the
// engine's own dialogs for them never show.
#include <chrono>
#include <cwchar>
#include <memory>
#include <utility>

#include "webview/link_policy.h"
#include "webview/load_tracker.h"
#include "webview/webview2/com_handler.h"
#include "webview/webview2/com_string.h"
#include "webview/webview2/engine_view.h"
#include "webview/webview2/loader_library.h"
#include "webview/webview2/webview2_engine.h"

namespace vd::webview::webview2 {

namespace {

std::int64_t nowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

HRESULT EngineView::subscribePageEvents() {
  const auto link = link_;
  auto content = makeHandler<ICoreWebView2ContentLoadingEventHandler, IID_ICoreWebView2ContentLoadingEventHandler>(
      [link](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs* args) {
        if (link->view && args) link->view->onContentLoading(args);
        return S_OK;
      });
  if (HRESULT r = subscribeTo(webView_, &ICoreWebView2::add_ContentLoading, &ICoreWebView2::remove_ContentLoading,
                              content, tokens_);
      FAILED(r)) {
    return r;
  }
  // ICoreWebView2_2::add_DOMContentLoaded: the main document has arrived
  // whole; what the page loads after it may take as long as it takes.
  auto document = makeHandler<ICoreWebView2DOMContentLoadedEventHandler, IID_ICoreWebView2DOMContentLoadedEventHandler>(
      [link](ICoreWebView2*, ICoreWebView2DOMContentLoadedEventArgs* args) {
        if (link->view && args) link->view->onDomContentLoaded(args);
        return S_OK;
      });
  if (HRESULT r = subscribeTo(com::query<ICoreWebView2_2>(webView_, IID_ICoreWebView2_2),
                              &ICoreWebView2_2::add_DOMContentLoaded, &ICoreWebView2_2::remove_DOMContentLoaded,
                              document, tokens_);
      FAILED(r)) {
    return r;
  }
  auto frame = makeHandler<ICoreWebView2NavigationStartingEventHandler, IID_ICoreWebView2NavigationStartingEventHandler>(
      [link](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
        if (link->view && args) link->view->onFrameNavigationStarting(args);
        return S_OK;
      });
  if (HRESULT r = subscribeTo(webView_, &ICoreWebView2::add_FrameNavigationStarting,
                              &ICoreWebView2::remove_FrameNavigationStarting, frame, tokens_);
      FAILED(r)) {
    return r;
  }
  // ICoreWebView2_18::add_LaunchingExternalUriScheme: left alone, the engine
  // asks in a dialog of its own whether to start the scheme's program.
  auto scheme = makeHandler<ICoreWebView2LaunchingExternalUriSchemeEventHandler,
                            IID_ICoreWebView2LaunchingExternalUriSchemeEventHandler>(
      [link](ICoreWebView2*, ICoreWebView2LaunchingExternalUriSchemeEventArgs* args) {
        if (link->view && args) link->view->onLaunchingExternalUriScheme(args);
        return S_OK;
      });
  if (HRESULT r = subscribeTo(com::query<ICoreWebView2_18>(webView_, IID_ICoreWebView2_18),
                              &ICoreWebView2_18::add_LaunchingExternalUriScheme,
                              &ICoreWebView2_18::remove_LaunchingExternalUriScheme, scheme, tokens_);
      FAILED(r)) {
    return r;
  }
  // ICoreWebView2_4::add_DownloadStarting: left alone, the engine saves
  // where it likes, under its own download bubble.
  auto download = makeHandler<ICoreWebView2DownloadStartingEventHandler, IID_ICoreWebView2DownloadStartingEventHandler>(
      [link](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
        if (link->view && args) link->view->onDownloadStarting(args);
        return S_OK;
      });
  if (HRESULT r = subscribeTo(com::query<ICoreWebView2_4>(webView_, IID_ICoreWebView2_4),
                              &ICoreWebView2_4::add_DownloadStarting, &ICoreWebView2_4::remove_DownloadStarting,
                              download, tokens_);
      FAILED(r)) {
    return r;
  }
  // ICoreWebView2_2::add_WebResourceResponseReceived: the main document's
  // response, whose promised length its arrived body is held against.
  auto response = makeHandler<ICoreWebView2WebResourceResponseReceivedEventHandler,
                              IID_ICoreWebView2WebResourceResponseReceivedEventHandler>(
      [link](ICoreWebView2*, ICoreWebView2WebResourceResponseReceivedEventArgs* args) {
        if (link->view && args) link->view->onResponseReceived(args);
        return S_OK;
      });
  return subscribeTo(com::query<ICoreWebView2_2>(webView_, IID_ICoreWebView2_2),
                     &ICoreWebView2_2::add_WebResourceResponseReceived,
                     &ICoreWebView2_2::remove_WebResourceResponseReceived, response, tokens_);
}

void EngineView::onResponseReceived(ICoreWebView2WebResourceResponseReceivedEventArgs* args) {
  if (!currentNavigation_ || arriving_.empty()) return;
  ComPtr<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(request.GetAddressOf())) || !request) return;
  const auto address = readString(request.Get(), &ICoreWebView2WebResourceRequest::get_Uri);
  if (!address || toUtf8(*address) != arriving_) return;
  ComPtr<ICoreWebView2WebResourceResponseView> response;
  if (SUCCEEDED(args->get_Response(response.GetAddressOf())) && response) mainResponse_ = std::move(response);
}

namespace {

// The one answer of a body check: the engine's, or none (false) when it lets
// go of the question unanswered.
class BodyAnswer {
 public:
  explicit BodyAnswer(std::function<void(bool)> done) : done_(std::move(done)) {}
  ~BodyAnswer() { give(false); }
  BodyAnswer(const BodyAnswer&) = delete;
  BodyAnswer& operator=(const BodyAnswer&) = delete;
  void give(bool shortBody) {
    if (auto done = std::exchange(done_, {})) done(shortBody);
  }
  // The question was never asked: nothing is to be answered.
  void withdraw() { done_ = {}; }

 private:
  std::function<void(bool)> done_;
};

// A header's value, or empty when the response has none.
std::wstring headerOf(ICoreWebView2HttpResponseHeaders* headers, const wchar_t* name) {
  BOOL has = FALSE;
  if (FAILED(headers->Contains(name, &has)) || !has) return {};
  LPWSTR raw = nullptr;
  std::wstring value;
  if (SUCCEEDED(headers->GetHeader(name, &raw)) && raw) value = raw;
  CoTaskMemFree(raw);
  return value;
}

}  // namespace

bool EngineView::checkMainBody(std::function<void(bool shortBody)> done) {
  if (closed_ || !mainResponse_) return false;
  ComPtr<ICoreWebView2HttpResponseHeaders> headers;
  if (FAILED(mainResponse_->get_Headers(headers.GetAddressOf())) || !headers) return false;
  // A coded body reaches the page decoded, and its length says nothing
  // about the length that was promised.
  const std::wstring coding = headerOf(headers.Get(), L"Content-Encoding");
  if (!coding.empty() && _wcsicmp(coding.c_str(), L"identity") != 0) return false;
  const std::wstring length = headerOf(headers.Get(), L"Content-Length");
  wchar_t* end = nullptr;
  const long long promised = length.empty() ? 0 : std::wcstoll(length.c_str(), &end, 10);
  if (promised <= 0 || !end || *end != L'\0') return false;
  auto answer = std::make_shared<BodyAnswer>(std::move(done));
  auto handler = makeHandler<ICoreWebView2WebResourceResponseViewGetContentCompletedHandler,
                             IID_ICoreWebView2WebResourceResponseViewGetContentCompletedHandler>(
      [answer, promised](HRESULT result, IStream* content) {
        STATSTG stat{};
        // Without the body (the engine no longer has it) there is nothing to judge.
        if (FAILED(result) || !content || FAILED(content->Stat(&stat, STATFLAG_NONAME))) {
          answer->give(false);
        } else {
          answer->give(cameShort(stat.cbSize.QuadPart, promised));
        }
        return S_OK;
      });
  // Held by the handler alone from here: dropped unanswered, it answers false.
  const HRESULT asked = mainResponse_->GetContent(handler.Get());
  mainResponse_.Reset();
  if (FAILED(asked)) answer->withdraw();
  return SUCCEEDED(asked);
}

std::string EngineView::pageAddress() const {
  if (closed_) return {};
  return toUtf8(readString(webView_.Get(), &ICoreWebView2::get_Source).value_or(L""));
}

void EngineView::noteGesture(BOOL gesture) {
  if (gesture) activation_.noteInput(nowUs());
}

void EngineView::onContentLoading(ICoreWebView2ContentLoadingEventArgs* args) {
  UINT64 id = 0;
  if (FAILED(args->get_NavigationId(&id)) || currentNavigation_ != id) return;
  // The engine's own error page for a load that failed is no page of the
  // site's: the failure itself comes with NavigationCompleted.
  BOOL errorPage = FALSE;
  if (SUCCEEDED(args->get_IsErrorPage(&errorPage)) && errorPage) return;
  engine_.pageCommitted();
}

void EngineView::onDomContentLoaded(ICoreWebView2DOMContentLoadedEventArgs* args) {
  UINT64 id = 0;
  if (SUCCEEDED(args->get_NavigationId(&id)) && currentNavigation_ == id) engine_.documentArrived();
}

// The frames of a page follow the same rule as its main frame: a frame that
// a click sends to a mail address hands it to the desktop, one sent to a
// local file or a script goes nowhere, and a redirect leaves for nothing.
void EngineView::onFrameNavigationStarting(ICoreWebView2NavigationStartingEventArgs* args) {
  const auto address = readString(args, &ICoreWebView2NavigationStartingEventArgs::get_Uri);
  if (!address) return;
  BOOL gesture = FALSE;
  if (FAILED(args->get_IsUserInitiated(&gesture))) gesture = FALSE;
  BOOL redirected = FALSE;
  if (FAILED(args->get_IsRedirected(&redirected))) redirected = FALSE;
  if (!redirected) noteGesture(gesture);
  const std::string target = toUtf8(*address);
  const std::string page = pageAddress();
  const auto route = routeNavigation(
      NavigationRequest{target, redirected ? NavigationPath::redirect : NavigationPath::link, gesture != FALSE, page});
  if (route == LinkRoute::view) return;
  args->put_Cancel(TRUE);
  if (route == LinkRoute::desktop) openOnDesktop(*address);
}

// Always cancelled: the engine would start the program itself, after a
// dialog of its own. Where the link policy sends the address to the
// desktop, the client hands it over as it does every other.
void EngineView::onLaunchingExternalUriScheme(ICoreWebView2LaunchingExternalUriSchemeEventArgs* args) {
  args->put_Cancel(TRUE);
  const auto address = readString(args, &ICoreWebView2LaunchingExternalUriSchemeEventArgs::get_Uri);
  if (!address) return;
  BOOL gesture = FALSE;
  if (FAILED(args->get_IsUserInitiated(&gesture))) gesture = FALSE;
  const std::string page = pageAddress();
  if (routeNavigation(NavigationRequest{toUtf8(*address), NavigationPath::link, gesture != FALSE, page}) ==
      LinkRoute::desktop) {
    openOnDesktop(*address);
  }
}

void EngineView::onDownloadStarting(ICoreWebView2DownloadStartingEventArgs* args) {
  // ICoreWebView2DownloadStartingEventArgs::put_Handled: the engine's own
  // download bubble stays hidden; the workspace's snackbar tells.
  args->put_Handled(TRUE);
  const auto now = nowUs();
  engine_.downloadStarting(args, pageAddress(), activation_.recent(now), activation_.lastUs());
}

}  // namespace vd::webview::webview2
