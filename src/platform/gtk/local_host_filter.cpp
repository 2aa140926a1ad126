/*
 * Compiles block rules for a set of host names and adds them to the content manager of the views.
 * The constructor makes a temporary folder and starts an asynchronous save there; on_compiled
 * picks up the result, and finish() marks the filter ready and runs the waiting callback. With no
 * names or no folder, the constructor settles readiness itself. A Compilation carries what the
 * callback needs, because the filter can be destroyed before the engine reports back.
 */
#include "platform/gtk/local_host_filter.h"

#include <glib/gstdio.h>

#include <cstdio>
#include <memory>
#include <utility>

#include "platform/gtk/local_host_rules.h"

namespace mirvel::platform::gtk {

namespace {

constexpr const char* kFilterName = "local-host-names";

// One compilation; outlives a filter destroyed before the engine is done.
struct Compilation {
  // Not owned and possibly dangling: on_compiled reads it only after the cancellable shows that
  // the destructor has not run.
  LocalHostFilter* filter;
  GRef<GCancellable> cancellable;
  GRef<WebKitUserContentFilterStore> store;
  std::string folder;
};

// Clears one level only: g_remove takes files and empty subfolders, and g_rmdir fails if anything
// is left.
void remove_folder(const std::string& folder) {
  if (folder.empty()) return;
  if (GDir* dir = g_dir_open(folder.c_str(), 0, nullptr); dir != nullptr) {
    while (const char* entry = g_dir_read_name(dir)) {
      GText path(g_build_filename(folder.c_str(), entry, nullptr));
      g_remove(path.get());
    }
    g_dir_close(dir);
  }
  g_rmdir(folder.c_str());
}

void say_not_filtered(const char* reason) {
  std::fprintf(stderr,
               "MIRVEL: the content filter for the client's own host names could not be set up (%s); the page's "
               "sub-resources are not kept off them\n",
               reason);
  std::fflush(stderr);
}

}  // namespace

LocalHostFilter::LocalHostFilter(WebKitUserContentManager* manager, const std::vector<std::string>& names)
    : manager_(share_ref(manager)), cancellable_(g_cancellable_new()) {
  if (names.empty()) {
    ready_ = true;
    return;
  }
  GError* error = nullptr;
  GText folder(g_dir_make_tmp("mirvel-filter-XXXXXX", &error));
  GErrorOwner error_owner(error);
  if (!folder) {
    say_not_filtered(error != nullptr ? error->message : "no temporary folder");
    ready_ = true;
    return;
  }
  folder_ = folder.get();
  const std::string rules = local_host_block_rules(names);
  GBytesRef source(g_bytes_new(rules.data(), rules.size()));
  auto* compilation = new Compilation{this, share_ref(cancellable_.get()),
                                      adopt_ref(webkit_user_content_filter_store_new(folder_.c_str())), folder_};
  webkit_user_content_filter_store_save(compilation->store.get(), kFilterName, source.get(), cancellable_.get(),
                                        &LocalHostFilter::on_compiled, compilation);
}

LocalHostFilter::~LocalHostFilter() {
  then_ = nullptr;
  g_cancellable_cancel(cancellable_.get());
  // Still compiling: what the engine has written so far goes now, the rest
  // when it reports back.
  remove_folder(folder_);
}

void LocalHostFilter::when_ready(std::function<void()> then) {
  if (ready_) {
    if (then) then();
    return;
  }
  then_ = std::move(then);
}

void LocalHostFilter::on_compiled(GObject* store, GAsyncResult* result, gpointer raw) {
  // Takes back ownership, so each return path frees the references and the folder name.
  std::unique_ptr<Compilation> compilation(static_cast<Compilation*>(raw));
  GError* error = nullptr;
  WebKitUserContentFilter* filter =
      webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &error);
  GErrorOwner error_owner(error);
  // The engine has the compiled rules mapped; the file is no longer needed.
  remove_folder(compilation->folder);
  if (g_cancellable_is_cancelled(compilation->cancellable.get())) {
    // The save may have succeeded before the cancellation, so the returned reference still has to
    // be dropped.
    if (filter != nullptr) webkit_user_content_filter_unref(filter);
    return;
  }
  LocalHostFilter* self = compilation->filter;
  if (filter == nullptr) {
    say_not_filtered(error != nullptr ? error->message : "the engine gave no reason");
  } else {
    webkit_user_content_manager_add_filter(self->manager_.get(), filter);
    webkit_user_content_filter_unref(filter);
  }
  self->finish();
}

void LocalHostFilter::finish() {
  // on_compiled has dealt with the folder; the empty name makes the destructor's remove_folder do
  // nothing.
  folder_.clear();
  ready_ = true;
  // Moved out before the call, and no member is touched after it, so the callback may itself
  // destroy the filter.
  if (auto then = std::exchange(then_, nullptr)) then();
}

}  // namespace mirvel::platform::gtk
