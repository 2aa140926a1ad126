/*
 * Derives a profile's two folders from its name and opens a WebKit context on them, or on an
 * ephemeral data manager when the name is empty. profile_folders only builds the paths and creates
 * nothing.
 */
#include "platform/gtk/web_profile.h"

namespace mirvel::platform::gtk {

namespace {

std::string join(const char* base, const std::string& name) {
  GText path(g_build_filename(base, name.c_str(), nullptr));
  return std::string(path.get());
}

}  // namespace

// Call it with a non-empty name: an empty one would yield the user's base folders themselves.
ProfileFolders profile_folders(const std::string& profile_name) {
  return {join(g_get_user_data_dir(), profile_name), join(g_get_user_cache_dir(), profile_name)};
}

GRef<WebKitWebContext> create_profile_context(const std::string& profile_name) {
  GRef<WebKitWebsiteDataManager> data;
  if (profile_name.empty()) {
    data.reset(webkit_website_data_manager_new_ephemeral());
  } else {
    auto folders = profile_folders(profile_name);
    data.reset(webkit_website_data_manager_new("base-data-directory", folders.data.c_str(), "base-cache-directory",
                                               folders.cache.c_str(), nullptr));
  }
  return GRef<WebKitWebContext>(webkit_web_context_new_with_website_data_manager(data.get()));
}

}  // namespace mirvel::platform::gtk
