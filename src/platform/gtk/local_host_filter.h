// Keeps the page's sub-resource loads (fetch, images, frames, sockets, ...)
// off the client's own host names: WebKitGTK offers no way to stop a single
// load in the UI process, but it runs content-blocker rules compiled by the
// engine for every load of a view. The rules (local_host_rules.h) are
// compiled in a private temporary folder that is removed again once they are
// compiled: the engine keeps the compiled rules mapped, also for a new web
// process after a crash. Navigations are refused before they start by the
// navigation and new-window guards; these rules are the second line for them.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/gtk/glib_owners.h"

namespace mirvel::platform::gtk {

class LocalHostFilter {
 public:
  // Starts compiling the rules for `names` for the views of `manager`.
  LocalHostFilter(WebKitUserContentManager* manager, const std::vector<std::string>& names);
  ~LocalHostFilter();
  LocalHostFilter(const LocalHostFilter&) = delete;
  LocalHostFilter& operator=(const LocalHostFilter&) = delete;

  // Runs `then` on the loop thread once the rules are in force, or once
  // setting them up failed (said on standard error: sub-resources are then
  // not kept off the names, navigations still are). At once when that is
  // decided already; never after destruction. A later call replaces an
  // earlier one still waiting.
  void when_ready(std::function<void()> then);
  bool ready() const { return ready_; }

 private:
  static void on_compiled(GObject* store, GAsyncResult* result, gpointer self);
  void finish();

  GRef<WebKitUserContentManager> manager_;
  GRef<GCancellable> cancellable_;
  std::string folder_;
  bool ready_ = false;
  std::function<void()> then_;
};

}  // namespace mirvel::platform::gtk
