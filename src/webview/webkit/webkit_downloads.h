// The downloads of one web view: saved in the user's Downloads folder under
// a name that replaces nothing, told as they run and end, and handed to the
// desktop on request. Lives inside the engine module only.
#pragma once

#include <webkit/webkit.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "webview/controller.h"

namespace vd::webview::webkit {

class DownloadKeeper {
 public:
  using Report = std::function<void(Download)>;
  // Watches `session` for downloads that `view` starts; both outlive us.
  DownloadKeeper(WebKitNetworkSession* session, WebKitWebView* view, Report report);
  ~DownloadKeeper();
  DownloadKeeper(const DownloadKeeper&) = delete;
  DownloadKeeper& operator=(const DownloadKeeper&) = delete;

  void open(std::uint64_t id, DownloadTarget target);

 private:
  struct Entry {
    WebKitDownload* download = nullptr;  // our reference while it runs
    Download told;
    std::string path;
  };

  static void onStarted(WebKitNetworkSession* session, WebKitDownload* download, gpointer self);
  static gboolean onDecideDestination(WebKitDownload* download, gchar* suggested, gpointer self);
  static void onFailed(WebKitDownload* download, GError* error, gpointer self);
  static void onFinished(WebKitDownload* download, gpointer self);

  Entry* find(WebKitDownload* download);
  void tell(Entry& entry);
  void stopWatching(Entry& entry);

  WebKitNetworkSession* session_;
  WebKitWebView* view_;
  Report report_;
  gulong startedHandler_ = 0;
  std::uint64_t nextId_ = 1;
  std::map<std::uint64_t, Entry> entries_;
};

}  // namespace vd::webview::webkit
