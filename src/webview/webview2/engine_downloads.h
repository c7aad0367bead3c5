// The downloads of a WebView2 view: saved in the Downloads folder under a
// name of the shared rule's choosing, told to the workspace as they run and
// end, and handed to the desktop on request; one the user did not ask for
// is saved only once the user agrees (the shared download gate). Outlives
// a view that a lost browser process replaces, so that ids stay unique.
#pragma once

#include <windows.h>

#include <WebView2.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "async/task.h"
#include "com/ptr.h"
#include "webview/engine.h"
#include "webview/download_gate.h"

namespace vd::webview::webview2 {

class EngineDownloads {
 public:
  struct Desktop {
    // The user's Downloads folder; empty when there is none.
    std::function<std::wstring()> folder;
    // Opens a saved file, or shows it in its folder.
    std::function<void(const std::wstring& path, DownloadTarget target)> show;
  };

  // Reports and questions go to the view's `sink`, while there is one.
  EngineDownloads(Desktop desktop, std::function<std::shared_ptr<EngineSink>()> sink);
  // Downloads still running end with the view: cancelled, their partial files removed.
  ~EngineDownloads();
  EngineDownloads(const EngineDownloads&) = delete;
  EngineDownloads& operator=(const EngineDownloads&) = delete;

  // DownloadStarting, whose Handled the view has set already.
  void start(ICoreWebView2DownloadStartingEventArgs* args, const std::string& page, bool userInitiated,
             std::int64_t lastInputUs);
  void open(std::uint64_t id, DownloadTarget target);

 private:
  struct Entry {
    ComPtr<ICoreWebView2DownloadOperation> operation;  // held while it runs
    Download told;
    std::wstring path;
    std::vector<std::function<void()>> tokens;
    std::int64_t toldAtUs = 0;
  };

  // Into the Downloads folder under `name`; false when no file can be made there.
  bool save(Entry& entry, ICoreWebView2DownloadStartingEventArgs* args, const std::string& name);
  void watch(std::uint64_t id);
  // Bytes received and the whole size, as the engine has them now; gives
  // TotalBytesToReceive as the engine said it (-1: no size given).
  INT64 readProgress(Entry& entry);
  void progressed(std::uint64_t id);
  void stateChanged(std::uint64_t id);
  void end(Entry& entry, DownloadState state);
  void tell(const Entry& entry);
  static async::Task<void> askThenSave(std::weak_ptr<EngineDownloads*> alive, std::uint64_t id,
                                    ComPtr<ICoreWebView2DownloadStartingEventArgs> args,
                                    ComPtr<ICoreWebView2Deferral> deferral, DownloadApproval request,
                                    std::string page);

  Desktop desktop_;
  std::function<std::shared_ptr<EngineSink>()> sink_;
  DownloadGate gate_;
  std::shared_ptr<EngineDownloads*> alive_ = std::make_shared<EngineDownloads*>(this);
  std::uint64_t nextId_ = 1;
  std::map<std::uint64_t, Entry> entries_;
};

}  // namespace vd::webview::webview2
