#include "platform/gtk/page_downloads.h"

#include <fcntl.h>
#include <glib/gstdio.h>
#include <libsoup/soup.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/gtk/download_name.h"

namespace mirvel::platform::gtk {

namespace {

constexpr const char* kStateKey = "mirvel-download-file";

// One download's file. It lives as long as the WebKitDownload, so a download
// that outlives the page view still finishes (or cleans up) on its own.
struct DownloadFile {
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

}  // namespace

PageDownloads::PageDownloads(WebKitWebView* view) : view_(view) {
  started_signal_ =
      connect_signal(webkit_web_view_get_context(view), "download-started", &PageDownloads::on_download_started, this);
}

void PageDownloads::on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer raw) {
  // The context is shared by every view of the profile; each takes its own.
  if (webkit_download_get_web_view(download) != static_cast<PageDownloads*>(raw)->view_) return;
  g_object_set_data_full(G_OBJECT(download), kStateKey, new DownloadFile(),
                         [](gpointer file) { delete static_cast<DownloadFile*>(file); });
  g_signal_connect(download, "decide-destination", G_CALLBACK(&on_decide_destination), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(&on_failed), nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(&on_finished), nullptr);
}

}  // namespace mirvel::platform::gtk
