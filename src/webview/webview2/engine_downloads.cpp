#include "webview/webview2/engine_downloads.h"

#include <chrono>
#include <filesystem>
#include <utility>

#include "webview/download_file.h"
#include "webview/load_tracker.h"
#include "webview/webview2/com_handler.h"
#include "webview/webview2/com_string.h"
#include "webview/webview2/loader_library.h"

namespace vd::webview::webview2 {

namespace {

std::int64_t nowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The name the engine would have saved under: the last part of its
// suggested path, which it takes from the response or the page's link.
std::string suggestedName(ICoreWebView2DownloadStartingEventArgs* args) {
  const auto path = readString(args, &ICoreWebView2DownloadStartingEventArgs::get_ResultFilePath);
  if (!path) return safeFileName("");
  return safeFileName(toUtf8(std::filesystem::path(*path).filename().wstring()));
}

}  // namespace

EngineDownloads::EngineDownloads(Desktop desktop, std::function<std::shared_ptr<EngineSink>()> sink)
    : desktop_(std::move(desktop)), sink_(std::move(sink)) {}

EngineDownloads::~EngineDownloads() {
  *alive_ = nullptr;
  for (auto& [id, entry] : entries_) {
    for (const auto& remove : entry.tokens) remove();
    if (!entry.operation) continue;
    entry.operation->Cancel();
    if (!entry.path.empty()) DeleteFileW(entry.path.c_str());
  }
}

void EngineDownloads::start(ICoreWebView2DownloadStartingEventArgs* args, const std::string& page,
                            bool userInitiated, std::int64_t lastInputUs) {
  ComPtr<ICoreWebView2DownloadOperation> operation;
  if (FAILED(args->get_DownloadOperation(operation.GetAddressOf())) || !operation) {
    args->put_Cancel(TRUE);
    return;
  }
  const auto id = nextId_++;
  Entry& entry = entries_[id];
  entry.operation = operation;
  entry.told.id = id;
  const std::string name = suggestedName(args);
  switch (gate_.decide(userInitiated, page, lastInputUs)) {
    case DownloadGate::Verdict::save:
      if (save(entry, args, name)) watch(id);
      return;
    case DownloadGate::Verdict::refuse:
      args->put_Cancel(TRUE);
      entries_.erase(id);
      return;
    case DownloadGate::Verdict::ask:
      break;
  }
  // ICoreWebView2DownloadStartingEventArgs::GetDeferral: the download waits,
  // unsaved, until the answer is set and the deferral completed.
  ComPtr<ICoreWebView2Deferral> deferral;
  if (FAILED(args->GetDeferral(deferral.GetAddressOf())) || !deferral) {
    gate_.promptClosed();
    args->put_Cancel(TRUE);
    entries_.erase(id);
    return;
  }
  std::string site = siteOf(page);
  if (site.empty()) site = siteOf(toUtf8(readString(operation.Get(), &ICoreWebView2DownloadOperation::get_Uri).value_or(L"")));
  async::detach(askThenSave(alive_, id, ComPtr<ICoreWebView2DownloadStartingEventArgs>(args), std::move(deferral),
                            DownloadApproval{name, std::move(site)}, page));
}

async::Task<void> EngineDownloads::askThenSave(std::weak_ptr<EngineDownloads*> alive, std::uint64_t id,
                                            ComPtr<ICoreWebView2DownloadStartingEventArgs> args,
                                            ComPtr<ICoreWebView2Deferral> deferral, DownloadApproval request,
                                            std::string page) {
  const std::string name = request.fileName;
  bool save = false;
  if (auto keeper = alive.lock(); keeper && *keeper) {
    // Held until the user has answered; none is no agreement.
    auto sink = (*keeper)->sink_();
    keeper.reset();
    if (sink) {
      // Named, not a temporary inside the co_await: GCC 12 destroys such temporaries twice.
      auto answer = sink->downloadApproval(std::move(request));
      save = co_await answer;
    }
  }
  auto keeper = alive.lock();
  EngineDownloads* self = keeper ? *keeper : nullptr;
  if (!self || self->entries_.count(id) == 0) {
    // Gone with its view: nothing is saved.
    args->put_Cancel(TRUE);
    deferral->Complete();
    co_return;
  }
  self->gate_.promptClosed();
  auto it = self->entries_.find(id);
  if (save && self->save(it->second, args.Get(), name)) {
    deferral->Complete();
    self->watch(id);
    co_return;
  }
  if (!save) {
    self->gate_.refused(std::move(page), nowUs());
    args->put_Cancel(TRUE);
    self->entries_.erase(it);
  }
  deferral->Complete();
}

bool EngineDownloads::save(Entry& entry, ICoreWebView2DownloadStartingEventArgs* args, const std::string& name) {
  const std::wstring folder = desktop_.folder ? desktop_.folder() : std::wstring();
  const auto path = folder.empty() ? std::nullopt : reserveFile(std::filesystem::path(folder), name);
  // ICoreWebView2DownloadStartingEventArgs::put_ResultFilePath: the engine
  // writes there, over our own empty reservation of a moment ago.
  if (!path || FAILED(args->put_ResultFilePath(path->wstring().c_str()))) {
    // Nowhere to put it in the folder: it is not saved anywhere else.
    if (path) DeleteFileW(path->wstring().c_str());
    args->put_Cancel(TRUE);
    entry.told.fileName = name;
    end(entry, DownloadState::failed);
    return false;
  }
  entry.path = path->wstring();
  entry.told.fileName = toUtf8(path->filename().wstring());
  entry.toldAtUs = nowUs();
  tell(entry);
  return true;
}

void EngineDownloads::watch(std::uint64_t id) {
  auto it = entries_.find(id);
  if (it == entries_.end() || !it->second.operation) return;
  Entry& entry = it->second;
  const std::weak_ptr<EngineDownloads*> alive = alive_;
  const auto operation = entry.operation;
  EventRegistrationToken token{};
  auto bytes = makeHandler<ICoreWebView2BytesReceivedChangedEventHandler, IID_ICoreWebView2BytesReceivedChangedEventHandler>(
      [alive, id](ICoreWebView2DownloadOperation*, IUnknown*) {
        if (auto keeper = alive.lock(); keeper && *keeper) (*keeper)->progressed(id);
        return S_OK;
      });
  if (SUCCEEDED(operation->add_BytesReceivedChanged(bytes.Get(), &token))) {
    entry.tokens.emplace_back([operation, token] { operation->remove_BytesReceivedChanged(token); });
  }
  auto state = makeHandler<ICoreWebView2StateChangedEventHandler, IID_ICoreWebView2StateChangedEventHandler>(
      [alive, id](ICoreWebView2DownloadOperation*, IUnknown*) {
        if (auto keeper = alive.lock(); keeper && *keeper) (*keeper)->stateChanged(id);
        return S_OK;
      });
  if (SUCCEEDED(operation->add_StateChanged(state.Get(), &token))) {
    entry.tokens.emplace_back([operation, token] { operation->remove_StateChanged(token); });
  }
}

INT64 EngineDownloads::readProgress(Entry& entry) {
  INT64 received = 0;
  INT64 total = -1;  // the engine's "no size given"
  if (FAILED(entry.operation->get_BytesReceived(&received))) received = 0;
  if (FAILED(entry.operation->get_TotalBytesToReceive(&total))) total = -1;
  entry.told.receivedBytes = received > 0 ? static_cast<std::uint64_t>(received) : 0;
  entry.told.totalBytes = total > 0 ? static_cast<std::uint64_t>(total) : 0;
  return total;
}

void EngineDownloads::progressed(std::uint64_t id) {
  auto it = entries_.find(id);
  if (it == entries_.end() || !it->second.operation) return;
  Entry& entry = it->second;
  const auto now = nowUs();
  if (now - entry.toldAtUs < kDownloadProgressEveryUs) return;
  entry.toldAtUs = now;
  readProgress(entry);
  tell(entry);
}

void EngineDownloads::stateChanged(std::uint64_t id) {
  auto it = entries_.find(id);
  if (it == entries_.end() || !it->second.operation) return;
  Entry& entry = it->second;
  COREWEBVIEW2_DOWNLOAD_STATE state = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
  if (FAILED(entry.operation->get_State(&state))) return;
  if (state == COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS) return;
  const INT64 total = readProgress(entry);
  // A download the engine calls complete with less than the server
  // promised was cut short: the file is not the file, and is not kept.
  const bool whole = state == COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED && !cameShort(entry.told.receivedBytes, total);
  end(entry, whole ? DownloadState::finished : DownloadState::failed);
}

void EngineDownloads::end(Entry& entry, DownloadState state) {
  for (const auto& remove : std::exchange(entry.tokens, {})) remove();
  entry.told.state = state;
  if (state == DownloadState::failed) {
    // Whatever part of it arrived goes.
    if (!entry.path.empty()) DeleteFileW(entry.path.c_str());
  } else {
    entry.told.canOpen = !mayRunAsProgram(entry.told.fileName);
  }
  // Kept until the report is out: the report may end the view, and us with it.
  const auto done = std::exchange(entry.operation, {});
  tell(entry);
}

void EngineDownloads::tell(const Entry& entry) {
  // A copy: the report may lead to a render that ends us.
  const Download told = entry.told;
  if (auto sink = sink_()) sink->download(told);
}

void EngineDownloads::open(std::uint64_t id, DownloadTarget target) {
  auto it = entries_.find(id);
  if (it == entries_.end() || it->second.told.state != DownloadState::finished || !desktop_.show) return;
  const Entry& entry = it->second;
  if (target == DownloadTarget::file && !entry.told.canOpen) return;
  // Only a file of ours that is still a plain file: not a folder or a link
  // that something put in its place since.
  const DWORD attributes = GetFileAttributesW(entry.path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    return;
  }
  desktop_.show(entry.path, target);
}

}  // namespace vd::webview::webview2
