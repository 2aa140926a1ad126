#include "platform/gtk/page_downloads.h"

#include <fcntl.h>
#include <glib/gstdio.h>
#include <libsoup/soup.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "platform/gtk/download_name.h"
#include "platform/gtk/media_permission_gate.h"

namespace mirvel::platform::gtk {

namespace {

constexpr const char* kStateKey = "mirvel-download-file";
// Set on a view whose downloads a PageDownloads decides.
constexpr const char* kOwnerKey = "mirvel-page-downloads";

// One download's file. It lives as long as the WebKitDownload, so a download
// that outlives the page view still finishes (or cleans up) on its own.
struct DownloadFile {
  std::uint64_t limit_bytes = 0;
  std::string folder;
  std::string name;       // the safe suggested name
  std::string temporary;  // full path while the data arrives; empty once gone
  bool failed = false;

  ~DownloadFile() { discard(); }

  void discard() {
    if (!temporary.empty()) g_unlink(temporary.c_str());
    temporary.clear();
  }

  // Gives the finished data its name: the first free numbered form is claimed
  // with an exclusive create, so a file that appeared meanwhile is never replaced.
  void place() {
    auto claimed = claim_download_name(name, [&](const std::string& candidate) {
      std::string path = folder + "/" + candidate;
      int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd >= 0) {
        close(fd);
        return NameClaim::Claimed;
      }
      return errno == EEXIST ? NameClaim::Taken : NameClaim::Failed;
    });
    if (!claimed) return discard();
    std::string path = folder + "/" + *claimed;
    if (g_rename(temporary.c_str(), path.c_str()) != 0) {
      g_unlink(path.c_str());
      return discard();
    }
    temporary.clear();
  }
};

DownloadFile* file_of(WebKitDownload* download) {
  return static_cast<DownloadFile*>(g_object_get_data(G_OBJECT(download), kStateKey));
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  auto* file = file_of(download);
  // Announced too large: refused before a file is made.
  WebKitURIResponse* response = webkit_download_get_response(download);
  if (response != nullptr && webkit_uri_response_get_content_length(response) > file->limit_bytes) {
    webkit_download_cancel(download);
    return TRUE;
  }
  file->folder = download_folder(g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD), g_get_home_dir());
  file->name = safe_download_name(suggested != nullptr ? suggested : "");
  std::string pattern = file->folder + "/.download-XXXXXX";
  int fd = file->folder.empty() || g_mkdir_with_parents(file->folder.c_str(), 0755) != 0
               ? -1
               : g_mkstemp_full(pattern.data(), O_RDWR | O_CLOEXEC, 0666);
  if (fd < 0) {
    webkit_download_cancel(download);
    return TRUE;
  }
  close(fd);
  file->temporary = pattern;
  GText uri(g_filename_to_uri(pattern.c_str(), nullptr, nullptr));
  // The temporary file is ours and empty; WebKit writes over it.
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, uri.get());
  return TRUE;
}

bool arrived_whole(WebKitDownload* download) {
  WebKitURIResponse* response = webkit_download_get_response(download);
  if (response == nullptr) return true;
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  const char* coding = headers != nullptr ? soup_message_headers_get_one(headers, "Content-Encoding") : nullptr;
  return download_is_whole(webkit_uri_response_get_content_length(response),
                           webkit_download_get_received_data_length(download), coding != nullptr ? coding : "");
}

void on_received_data(WebKitDownload* download, guint64, gpointer) {
  auto* file = file_of(download);
  if (file->failed || webkit_download_get_received_data_length(download) <= file->limit_bytes) return;
  // Cancelling reports the download failed, which removes the partial file.
  file->failed = true;
  webkit_download_cancel(download);
}

void on_failed(WebKitDownload* download, GError*, gpointer) {
  auto* file = file_of(download);
  file->failed = true;
  file->discard();
}

void on_finished(WebKitDownload* download, gpointer) {
  auto* file = file_of(download);
  if (file->failed || file->temporary.empty()) return;
  if (arrived_whole(download))
    file->place();
  else
    file->discard();
}

// Cancelled, and should the engine still ask where to put it, put nowhere:
// its own choice would be the download folder.
void refuse(WebKitDownload* download) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(+[](WebKitDownload* refused, gchar*, gpointer) {
                     webkit_download_cancel(refused);
                     return TRUE;
                   }),
                   nullptr);
  webkit_download_cancel(download);
}

}  // namespace

PageDownloads::PageDownloads(WebKitWebView* view, std::string service_origin, std::uint64_t limit_bytes)
    : view_(view), service_origin_(std::move(service_origin)), limit_bytes_(limit_bytes) {
  g_object_set_data(G_OBJECT(view_), kOwnerKey, this);
  started_signal_ =
      connect_signal(webkit_web_view_get_context(view), "download-started", &PageDownloads::on_download_started, this);
}

PageDownloads::~PageDownloads() {
  started_signal_.disconnect();
  if (g_object_get_data(G_OBJECT(view_), kOwnerKey) == this) g_object_set_data(G_OBJECT(view_), kOwnerKey, nullptr);
}

void PageDownloads::on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer raw) {
  auto* self = static_cast<PageDownloads*>(raw);
  // The context is shared by every view of the profile; each takes its own,
  // and a view none of us owns gets none.
  WebKitWebView* view = webkit_download_get_web_view(download);
  if (view != self->view_) {
    if (view == nullptr || g_object_get_data(G_OBJECT(view), kOwnerKey) == nullptr) refuse(download);
    return;
  }
  // The page that started it is the view's top document: the download of a
  // link it follows has not replaced it, and the data may well come from
  // another host of the service's.
  if (self->service_origin_.empty() || origin_of(webkit_web_view_get_uri(view)) != self->service_origin_) {
    refuse(download);
    return;
  }
  auto* file = new DownloadFile();
  file->limit_bytes = self->limit_bytes_;
  g_object_set_data_full(G_OBJECT(download), kStateKey, file,
                         [](gpointer file) { delete static_cast<DownloadFile*>(file); });
  g_signal_connect(download, "decide-destination", G_CALLBACK(&on_decide_destination), nullptr);
  g_signal_connect(download, "received-data", G_CALLBACK(&on_received_data), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(&on_failed), nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(&on_finished), nullptr);
}

}  // namespace mirvel::platform::gtk
