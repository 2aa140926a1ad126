// What a later start hands the running instance over the session bus, read
// back with every value checked: the sender is any program of the user's
// session, so nothing it sends is taken on trust.
#pragma once

#include <glib.h>

#include <cstddef>
#include <string>

#include "util/result.h"

namespace mirvel::platform::gtk {

// A link longer than this is refused before anything reads it.
constexpr std::size_t kMaxHandedLinkBytes = std::size_t{8} * 1024;
// Startup ids and activation tokens are short printable ASCII words.
constexpr std::size_t kMaxStartupIdBytes = 1024;

// The object path of the application's interface: "/" and the identifier
// with its dots as slashes and '-' as '_'.
std::string application_object_path(const std::string& app_identifier);

// The one link of an Open call's uris (type as).
Result<std::string> handed_link(GVariant* uris);

// The id to present the window with from platform_data (type a{sv}):
// "activation-token", else "desktop-startup-id"; empty when neither is given.
Result<std::string> handed_startup_id(GVariant* platform_data);

// The platform_data a later start sends: its own activation token and
// startup id from the environment, when they are well-formed.
GVariant* own_platform_data();

}  // namespace mirvel::platform::gtk
