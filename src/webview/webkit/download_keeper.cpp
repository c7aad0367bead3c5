#include "webview/webkit/download_keeper.h"

#include <glib/gstdio.h>

#include <array>
#include <filesystem>
#include <string_view>
#include <utility>

#include "webview/download_file.h"

namespace vd::webview::webkit {

namespace {

// The user's Downloads folder (XDG), made if it does not exist yet; the
// folder of that name in the home folder when none is configured.
std::string downloadsFolder() {
  const char* configured = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  const gobj::String folder(configured ? g_strdup(configured)
                                        : g_build_filename(g_get_home_dir(), "Downloads", nullptr));
  g_mkdir_with_parents(folder.get(), 0700);
  return folder.get();
}

// Types whose default handler may run the file as a program: a script, a
// desktop entry, a Windows or Java program (wine and java register for
// them). Such a file is only ever shown in its folder.
bool mayRunAsProgram(const char* type) {
  static constexpr std::array<const char*, 12> kPrograms = {
      "application/x-executable",   "application/x-sharedlib",  "application/x-shellscript",
      "application/x-desktop",      "application/x-ms-dos-executable", "application/x-msdownload",
      "application/x-msi",          "application/x-java-archive", "application/vnd.appimage",
      "application/x-perl",         "text/x-python",            "application/x-ruby",
  };
  for (const char* program : kPrograms) {
    if (g_content_type_is_a(type, program)) return true;
  }
  // Anything else GLib calls executable, apart from plain text documents.
  return g_content_type_can_be_executable(type) && !g_content_type_is_a(type, "text/plain");
}

bool canOpen(const std::string& path) {
  // The rule every engine shares comes first; the desktop's content type adds to it.
  if (webview::mayRunAsProgram(std::filesystem::path(path).filename().string())) return false;
  const auto file = gobj::adopt(g_file_new_for_path(path.c_str()));
  const auto info = gobj::adopt(g_file_query_info(file.get(), G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE,
                                                  G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr, nullptr));
  if (!info) return false;
  const char* type = g_file_info_get_content_type(info.get());
  return type && !mayRunAsProgram(type);
}

void launchDefault(GtkWidget* from, const std::string& path) {
  const gobj::String uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  if (!uri) return;
  const auto context = gobj::adopt(gdk_display_get_app_launch_context(gtk_widget_get_display(from)));
  // The result is not waited for: the desktop says itself when it has no
  // program for the file.
  g_app_info_launch_default_for_uri_async(uri.get(), G_APP_LAUNCH_CONTEXT(context.get()), nullptr, nullptr, nullptr);
}

}  // namespace

DownloadKeeper::DownloadKeeper(WebKitNetworkSession* session, WebKitWebView* view, Report report, Approve approve,
                               UserInput input)
    : session_(session),
      view_(view),
      report_(std::move(report)),
      approve_(std::move(approve)),
      input_(std::move(input)) {
  startedHandler_ = g_signal_connect(session_, "download-started", G_CALLBACK(onStarted), this);
}

DownloadKeeper::~DownloadKeeper() {
  g_signal_handler_disconnect(session_, startedHandler_);
  for (auto& [id, entry] : entries_) {
    if (!entry.download) continue;
    // The view is going: a download it started ends with it, and its
    // half-written file goes too (see onFailed, which no longer runs).
    stopWatching(entry);
    webkit_download_cancel(entry.download.get());
    if (!entry.path.empty()) g_remove(entry.path.c_str());
  }
}

void DownloadKeeper::onStarted(WebKitNetworkSession*, WebKitDownload* download, gpointer data) {
  auto* self = static_cast<DownloadKeeper*>(data);
  // The session is shared: other views' downloads are theirs to keep.
  if (webkit_download_get_web_view(download) != self->view_) return;
  const auto id = self->nextId_++;
  Entry& entry = self->entries_[id];
  entry.download = gobj::retain(download);
  entry.told.id = id;
  // Judged now, at the response that made it a download.
  entry.unasked = !self->input_.recent();
  g_signal_connect(download, "decide-destination", G_CALLBACK(onDecideDestination), self);
  g_signal_connect(download, "failed", G_CALLBACK(onFailed), self);
  g_signal_connect(download, "finished", G_CALLBACK(onFinished), self);
  g_signal_connect(download, "received-data", G_CALLBACK(onReceivedData), self);
}

DownloadKeeper::Entry* DownloadKeeper::find(WebKitDownload* download) {
  for (auto& [id, entry] : entries_) {
    if (entry.download.get() == download) return &entry;
  }
  return nullptr;
}

gboolean DownloadKeeper::onDecideDestination(WebKitDownload* download, gchar* suggested, gpointer data) {
  auto* self = static_cast<DownloadKeeper*>(data);
  Entry* entry = self->find(download);
  if (!entry) return FALSE;
  const std::string name = safeFileName(suggested ? suggested : "");
  std::string page = self->pageAddress();
  switch (self->gate_.decide(!entry->unasked, page, self->input_.last())) {
    case DownloadGate::Verdict::save:
      self->save(*entry, name);
      return TRUE;
    case DownloadGate::Verdict::refuse:
      self->drop(entry->told.id);
      return TRUE;
    case DownloadGate::Verdict::ask:
      break;
  }
  // The engine holds the download, unsaved, until a destination is set or
  // it is cancelled.
  std::string site = siteOf(page);
  if (site.empty()) {
    WebKitURIRequest* request = webkit_download_get_request(download);
    site = siteOf(request ? webkit_uri_request_get_uri(request) : "");
  }
  async::detach(askThenSave(self->alive_, entry->told.id, DownloadApproval{name, std::move(site)}, std::move(page)));
  return TRUE;
}

async::Task<void> DownloadKeeper::askThenSave(std::weak_ptr<DownloadKeeper*> alive, std::uint64_t id,
                                           DownloadApproval request, std::string page) {
  std::string name = request.fileName;
  bool save = false;
  if (auto keeper = alive.lock()) {
    // Named, not a temporary inside the co_await: GCC 12 destroys such
    // temporaries twice.
    auto answer = (*keeper)->approve_(std::move(request));
    keeper.reset();
    save = co_await answer;
  }
  // Gone with its view: the download was cancelled then.
  auto keeper = alive.lock();
  if (!keeper) co_return;
  DownloadKeeper* self = *keeper;
  self->gate_.promptClosed();
  auto it = self->entries_.find(id);
  // Failed while the user decided: that has been told already.
  if (it == self->entries_.end() || !it->second.download) co_return;
  if (save) {
    self->save(it->second, name);
    co_return;
  }
  self->gate_.refused(std::move(page), g_get_monotonic_time());
  self->drop(id);
}

void DownloadKeeper::save(Entry& entry, const std::string& name) {
  const auto path = reserveFile(downloadsFolder(), name);
  if (!path) {
    // Nowhere to put it in the folder: it is not saved anywhere else.
    entry.told.fileName = name;
    webkit_download_cancel(entry.download.get());
    return;
  }
  entry.path = path->string();
  entry.told.fileName = path->filename().string();
  // The file there is our own empty reservation, made a moment ago. (The
  // 6.0 API takes a path here, where the older one took a URI.)
  webkit_download_set_allow_overwrite(entry.download.get(), TRUE);
  webkit_download_set_destination(entry.download.get(), entry.path.c_str());
  entry.toldAtUs = g_get_monotonic_time();
  tell(entry);
}

void DownloadKeeper::drop(std::uint64_t id) {
  auto it = entries_.find(id);
  if (it == entries_.end()) return;
  const gobj::Ref<WebKitDownload> download = std::move(it->second.download);
  if (download) g_signal_handlers_disconnect_by_data(download.get(), this);
  entries_.erase(it);
  if (download) webkit_download_cancel(download.get());
}

std::string DownloadKeeper::pageAddress() const {
  const char* uri = webkit_web_view_get_uri(view_);
  return uri ? uri : "";
}

void DownloadKeeper::onFailed(WebKitDownload* download, GError*, gpointer data) {
  auto* self = static_cast<DownloadKeeper*>(data);
  Entry* entry = self->find(download);
  if (!entry) return;
  // "finished" follows "failed"; only the failure is told.
  self->stopWatching(*entry);
  if (!entry->path.empty()) g_remove(entry->path.c_str());
  entry->told.state = DownloadState::failed;
  // Kept until the report is out: the report may end the view and us with it.
  const gobj::Ref<WebKitDownload> done = std::move(entry->download);
  self->tell(*entry);
}

void DownloadKeeper::onFinished(WebKitDownload* download, gpointer data) {
  auto* self = static_cast<DownloadKeeper*>(data);
  Entry* entry = self->find(download);
  if (!entry) return;
  self->stopWatching(*entry);
  entry->told.state = DownloadState::finished;
  entry->told.canOpen = canOpen(entry->path);
  entry->told.receivedBytes = webkit_download_get_received_data_length(download);
  const gobj::Ref<WebKitDownload> done = std::move(entry->download);
  self->tell(*entry);
}

void DownloadKeeper::onReceivedData(WebKitDownload* download, guint64, gpointer data) {
  auto* self = static_cast<DownloadKeeper*>(data);
  Entry* entry = self->find(download);
  // Before a destination is set it is not saved anywhere yet: nothing to tell.
  if (!entry || entry->path.empty() || entry->told.state != DownloadState::running) return;
  const gint64 now = g_get_monotonic_time();
  if (now - entry->toldAtUs < kDownloadProgressEveryUs) return;
  entry->toldAtUs = now;
  entry->told.receivedBytes = webkit_download_get_received_data_length(download);
  WebKitURIResponse* response = webkit_download_get_response(download);
  entry->told.totalBytes = response ? webkit_uri_response_get_content_length(response) : 0;
  self->tell(*entry);
}

void DownloadKeeper::stopWatching(Entry& entry) {
  if (entry.download) g_signal_handlers_disconnect_by_data(entry.download.get(), this);
}

void DownloadKeeper::tell(Entry& entry) {
  // A copy: the report may lead to a render that opens or ends others.
  auto report = report_;
  if (report) report(entry.told);
}

void DownloadKeeper::open(std::uint64_t id, DownloadTarget target) {
  auto it = entries_.find(id);
  if (it == entries_.end() || it->second.told.state != DownloadState::finished) return;
  const Entry& entry = it->second;
  if (target == DownloadTarget::file) {
    if (entry.told.canOpen) launchDefault(GTK_WIDGET(view_), entry.path);
    return;
  }
  const gobj::String folder(g_path_get_dirname(entry.path.c_str()));
  launchDefault(GTK_WIDGET(view_), folder.get());
}

}  // namespace vd::webview::webkit
