// Downloads the page starts go to the user's download folder under a safe
// form of the name the page suggests, never replacing a file that is there:
// a taken name gets a number ("report (1).pdf"). The data is written to a
// hidden temporary file in the same folder and only takes its name when the
// download has finished, so a failed or cancelled download leaves nothing
// under that name.
// Only the user's word in the page the window is for saves files, by
// decide_download(): the engine's navigation that became the download must
// carry the user's gesture, be the main frame's and be asked for by the
// service's document (its referrer), while the view's top document has the
// service's origin; and each press of a button or key in the view is worth
// one download. One that grows past a limit is cancelled and its partial
// file removed. Any other download of the web context that no window of ours
// claims (a pop-up's, say) is cancelled.
//
// WebKitGTK names no frame for a navigation and hands a download no gesture,
// so the facts are gathered from the view's policy decisions as they pass
// and matched to the download by its address.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <deque>
#include <string>

#include "platform/gtk/glib_owners.h"

namespace mirvel::platform::gtk {

class PageDownloads {
 public:
  static constexpr std::uint64_t kDefaultLimit = std::uint64_t{2} << 30;  // 2 GiB

  // Takes the downloads of view's web context that view started and the
  // rules admit for the service at service_url; limit_bytes is the most one
  // download may bring.
  PageDownloads(WebKitWebView* view, std::string service_url, std::uint64_t limit_bytes = kDefaultLimit);
  ~PageDownloads();
  PageDownloads(const PageDownloads&) = delete;
  PageDownloads& operator=(const PageDownloads&) = delete;

 private:
  // A navigation of the view's page as the engine asked about it.
  struct Navigation {
    std::string address;  // without its fragment
    std::string asker;    // the referrer; empty when none
    bool user_gesture = false;
    bool main_frame = true;
  };

  static void on_download_started(WebKitWebContext* context, WebKitDownload* download, gpointer self);
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static gboolean on_button_press(GtkWidget* view, GdkEventButton* event, gpointer self);
  static gboolean on_key_press(GtkWidget* view, GdkEventKey* event, gpointer self);

  // The latest navigation to address, taken out of the record; false when none.
  bool take_navigation(const std::string& address, Navigation& found);
  bool admits(WebKitDownload* download);

  WebKitWebView* view_;
  std::string service_url_;
  std::uint64_t limit_bytes_;
  std::deque<Navigation> navigations_;  // the latest last
  bool unspent_input_ = false;
  SignalConnection started_signal_, policy_signal_, button_signal_, key_signal_;
};

}  // namespace mirvel::platform::gtk
