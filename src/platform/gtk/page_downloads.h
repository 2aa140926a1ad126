// Downloads the page starts go to the user's download folder under a safe
// form of the name the page suggests, never replacing a file that is there:
// a taken name gets a number ("report (1).pdf"). The data is written to a
// hidden temporary file in the same folder and only takes its name when the
// download has finished, so a failed or cancelled download leaves nothing
// under that name.
#pragma once

#include <webkit2/webkit2.h>

#include "platform/gtk/glib_owners.h"

namespace mirvel::platform::gtk {

class PageDownloads {
 public:
  // Takes the downloads of view's web context that view started.
  explicit PageDownloads(WebKitWebView* view);
  PageDownloads(const PageDownloads&) = delete;
  PageDownloads& operator=(const PageDownloads&) = delete;

 private:
  static void on_download_started(WebKitWebContext* context, WebKitDownload* download, gpointer self);

  WebKitWebView* view_;
  SignalConnection started_signal_;
};

}  // namespace mirvel::platform::gtk
