// The web context of one profile: website data under the user's data folder
// and cache under the user's cache folder, each in a folder named after the
// profile, found through GLib's XDG user-dir functions.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "platform/gtk/glib_owners.h"

namespace mirvel::platform::gtk {

struct ProfileFolders {
  std::string data;
  std::string cache;
};

// $XDG_DATA_HOME/<profile_name> and $XDG_CACHE_HOME/<profile_name>.
ProfileFolders profile_folders(const std::string& profile_name);

// An empty profile name gives a context that keeps nothing on disk.
GRef<WebKitWebContext> create_profile_context(const std::string& profile_name);

}  // namespace mirvel::platform::gtk
