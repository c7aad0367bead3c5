// The downloads of one web view: saved in the user's Downloads folder under
// a name that replaces nothing, told as they run and end, and handed to the
// desktop on request; one the user did not click for is saved only once the
// user agrees. Lives inside the engine module only.
#pragma once

#include <webkit/webkit.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "async/task.h"
#include "gobj/ref.h"
#include "webview/engine.h"
#include "webview/download_gate.h"

namespace vd::webview::webkit {

class DownloadKeeper {
 public:
  using Report = std::function<void(Download)>;
  using Approve = std::function<async::Task<bool>(DownloadApproval)>;
  // The user's own clicks and key presses in the view.
  struct UserInput {
    std::function<bool()> recent;  // one within the activation window
    std::function<gint64()> last;  // the monotonic time of the last one, 0 for none
  };
  // Watches `session` for downloads that `view` starts; both outlive us.
  DownloadKeeper(WebKitNetworkSession* session, WebKitWebView* view, Report report, Approve approve,
                 UserInput input);
  ~DownloadKeeper();
  DownloadKeeper(const DownloadKeeper&) = delete;
  DownloadKeeper& operator=(const DownloadKeeper&) = delete;

  void open(std::uint64_t id, DownloadTarget target);

 private:
  struct Entry {
    gobj::Ref<WebKitDownload> download;  // held while it runs
    Download told;
    std::string path;
    // Started with no click or key press of the user's: saved only if agreed to.
    bool unasked = false;
    gint64 toldAtUs = 0;  // when its progress was last told
  };

  static void onStarted(WebKitNetworkSession* session, WebKitDownload* download, gpointer self);
  static gboolean onDecideDestination(WebKitDownload* download, gchar* suggested, gpointer self);
  static void onFailed(WebKitDownload* download, GError* error, gpointer self);
  static void onFinished(WebKitDownload* download, gpointer self);
  static void onReceivedData(WebKitDownload* download, guint64 length, gpointer self);

  Entry* find(WebKitDownload* download);
  void tell(Entry& entry);
  void stopWatching(Entry& entry);
  // Into the Downloads folder under `name`, or nowhere when there is no room there.
  void save(Entry& entry, const std::string& name);
  // Cancels it and forgets it: nothing is saved, nothing is told.
  void drop(std::uint64_t id);
  std::string pageAddress() const;
  static async::Task<void> askThenSave(std::weak_ptr<DownloadKeeper*> alive, std::uint64_t id, DownloadApproval request,
                                    std::string page);

  WebKitNetworkSession* session_;
  WebKitWebView* view_;
  Report report_;
  Approve approve_;
  UserInput input_;
  gulong startedHandler_ = 0;
  // Outlives us in the prompts still open, which find it empty.
  std::shared_ptr<DownloadKeeper*> alive_ = std::make_shared<DownloadKeeper*>(this);
  DownloadGate gate_;
  std::uint64_t nextId_ = 1;
  std::map<std::uint64_t, Entry> entries_;
};

}  // namespace vd::webview::webkit
