// Decides the web view's permission requests. Microphone and camera requests
// from the service's own origin are put to the user in a native dialog, once
// a run: an "Allow" is also kept in the profile folder and holds in later
// runs, a "Deny" lasts for this run only. A screen-sharing request
// from that origin has already been put to the user by the desktop's picker
// before it gets here, so it is granted. Every other request is denied.
// Requests that arrive while the dialog is open wait for it.
#pragma once

#include <webkit2/webkit2.h>

#include <deque>
#include <optional>
#include <string>

#include "platform/gtk/glib_owners.h"
#include "platform/gtk/media_allow_list.h"

namespace mirvel::platform::gtk {

class MediaPermissionGate {
 public:
  // service_url: the start address, whose origin may ask; app_name names the
  // asker in the dialog; allow_file keeps the allowances between runs (none
  // are kept when it is empty).
  MediaPermissionGate(WebKitWebView* view, const std::string& service_url, std::string app_name,
                      std::string allow_file = {});
  // Closes an open dialog and denies what still waits.
  ~MediaPermissionGate();
  MediaPermissionGate(const MediaPermissionGate&) = delete;
  MediaPermissionGate& operator=(const MediaPermissionGate&) = delete;

 private:
  struct Wanted {
    bool audio = false;
    bool video = false;
  };
  enum class Verdict { Allow, Deny, Ask };

  static gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer self);
  static gboolean on_state_query(WebKitWebView* view, WebKitPermissionStateQuery* query, gpointer self);
  static void on_dialog_response(GtkDialog* dialog, gint response, gpointer self);

  bool from_service_origin() const;
  Verdict verdict_for(Wanted wanted) const;
  void settle_waiting();
  void ask(Wanted wanted);
  void keep_allowed(Wanted allowed);

  WebKitWebView* view_;
  std::string service_origin_;
  std::string app_name_;
  std::string allow_file_;
  std::optional<bool> audio_allowed_, video_allowed_;
  std::deque<GRef<WebKitPermissionRequest>> waiting_;
  GtkWidget* dialog_ = nullptr;
  Wanted asked_;
  SignalConnection request_signal_, query_signal_;
};

// "scheme://host:port" of an address, or empty when it has none.
std::string origin_of(const char* uri);

// Where a profile keeps its allowances: a file in its data folder.
std::string media_allow_file(const std::string& profile_data_folder);

}  // namespace mirvel::platform::gtk
