#include "platform/gtk/page_downloads.h"

#include <fcntl.h>
#include <glib/gstdio.h>
#include <libsoup/soup.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>
#include <string>
#include <utility>

#include "platform/gtk/download_name.h"
#include "platform/page_rules.h"

namespace mirvel::platform::gtk {

namespace {

constexpr const char* kStateKey = "mirvel-download-file";
// Set on a view whose downloads a PageDownloads decides.
constexpr const char* kOwnerKey = "mirvel-page-downloads";
// Enough for the navigations between a click and its download; a page that
// floods them only loses its own downloads.
constexpr std::size_t kNavigationsKept = 64;

std::string without_fragment(const char* address) {
  std::string text = address != nullptr ? address : "";
  return text.substr(0, text.find('#'));
}

std::string referrer_of(WebKitURIRequest* request) {
  SoupMessageHeaders* headers = request != nullptr ? webkit_uri_request_get_http_headers(request) : nullptr;
  const char* referrer = headers != nullptr ? soup_message_headers_get_one(headers, "Referer") : nullptr;
  return referrer != nullptr ? referrer : "";
}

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

PageDownloads::PageDownloads(WebKitWebView* view, std::string service_url, std::uint64_t limit_bytes)
    : view_(view), service_url_(std::move(service_url)), limit_bytes_(limit_bytes) {
  g_object_set_data(G_OBJECT(view_), kOwnerKey, this);
  started_signal_ =
      connect_signal(webkit_web_view_get_context(view), "download-started", &PageDownloads::on_download_started, this);
  policy_signal_ = connect_signal(view, "decide-policy", &PageDownloads::on_decide_policy, this);
  // Before the view's own handlers: the press reaches the page after this.
  button_signal_ = connect_signal(view, "button-press-event", &PageDownloads::on_button_press, this);
  key_signal_ = connect_signal(view, "key-press-event", &PageDownloads::on_key_press, this);
}

PageDownloads::~PageDownloads() {
  started_signal_.disconnect();
  policy_signal_.disconnect();
  button_signal_.disconnect();
  key_signal_.disconnect();
  if (g_object_get_data(G_OBJECT(view_), kOwnerKey) == this) g_object_set_data(G_OBJECT(view_), kOwnerKey, nullptr);
}

gboolean PageDownloads::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                         gpointer raw) {
  auto* self = static_cast<PageDownloads*>(raw);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    if (request == nullptr) return FALSE;
    // A redirect is a navigation of its own, with the gesture and referrer
    // of the one it continues.
    self->navigations_.push_back(Navigation{without_fragment(webkit_uri_request_get_uri(request)), referrer_of(request),
                                            webkit_navigation_action_is_user_gesture(action) != 0, true});
    if (self->navigations_.size() > kNavigationsKept) self->navigations_.pop_front();
  } else if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    const std::string address =
        without_fragment(webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response)));
    for (auto it = self->navigations_.rbegin(); it != self->navigations_.rend(); ++it) {
      if (it->address != address) continue;
      it->main_frame = webkit_response_policy_decision_is_main_frame_main_resource(response) != 0;
      break;
    }
  }
  return FALSE;
}

gboolean PageDownloads::on_button_press(GtkWidget*, GdkEventButton* event, gpointer raw) {
  // A double click's second press is one more gesture; GTK's summary events are not.
  if (event->type == GDK_BUTTON_PRESS) static_cast<PageDownloads*>(raw)->unspent_input_ = true;
  return FALSE;
}

gboolean PageDownloads::on_key_press(GtkWidget*, GdkEventKey*, gpointer raw) {
  static_cast<PageDownloads*>(raw)->unspent_input_ = true;
  return FALSE;
}

bool PageDownloads::take_navigation(const std::string& address, Navigation& found) {
  for (auto it = navigations_.rbegin(); it != navigations_.rend(); ++it) {
    if (it->address != address) continue;
    found = *it;
    navigations_.erase(std::next(it).base());
    return true;
  }
  return false;
}

bool PageDownloads::admits(WebKitDownload* download) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  const std::string address = request != nullptr ? without_fragment(webkit_uri_request_get_uri(request)) : "";
  Navigation navigation;
  const bool found = !address.empty() && take_navigation(address, navigation);
  const char* top = webkit_web_view_get_uri(view_);
  DownloadFacts facts;
  facts.address = address;
  facts.service_url = service_url_;
  // The page that started it is still the top document: the download of a
  // link it follows has not replaced it.
  facts.top_document = top != nullptr ? top : "";
  facts.from_navigation = found;
  facts.user_gesture = navigation.user_gesture;
  facts.main_frame = navigation.main_frame;
  facts.asker = navigation.asker;
  facts.unspent_user_input = unspent_input_;
  if (decide_download(facts) != DownloadVerdict::save) return false;
  unspent_input_ = false;
  return true;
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
  if (!self->admits(download)) {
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
