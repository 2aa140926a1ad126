// Downloads the page starts go to the user's download folder under a safe
// form of the name the page suggests, never replacing a file that is there:
// a taken name gets a number ("report (1).pdf"). The data is written to a
// hidden temporary file in the same folder and only takes its name when the
// download has finished, so a failed or cancelled download leaves nothing
// under that name.
// Only the page the window is for may save files: a download is taken when
// the view's top document has the service's origin at the moment it starts
// (wherever the data itself comes from), and one that grows past a limit is
// cancelled and its partial file removed. Any other download of the web
// context that no window of ours claims (a pop-up's, say) is cancelled.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <string>

#include "platform/gtk/glib_owners.h"

namespace mirvel::platform::gtk {

class PageDownloads {
 public:
  static constexpr std::uint64_t kDefaultLimit = std::uint64_t{2} << 30;  // 2 GiB

  // Takes the downloads of view's web context that view started, when its
  // top document has service_origin ("scheme://host:port"); limit_bytes is
  // the most one download may bring.
  PageDownloads(WebKitWebView* view, std::string service_origin, std::uint64_t limit_bytes = kDefaultLimit);
  ~PageDownloads();
  PageDownloads(const PageDownloads&) = delete;
  PageDownloads& operator=(const PageDownloads&) = delete;

 private:
  static void on_download_started(WebKitWebContext* context, WebKitDownload* download, gpointer self);

  WebKitWebView* view_;
  std::string service_origin_;
  std::uint64_t limit_bytes_;
  SignalConnection started_signal_;
};

}  // namespace mirvel::platform::gtk
