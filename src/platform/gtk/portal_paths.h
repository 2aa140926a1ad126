// Where the desktop portal puts the object that stands for one request (or
// session) of ours, computed before the call so that its answer, a signal
// on that object, can be listened for before it can be sent. Pure text work.
#pragma once

#include <string>
#include <string_view>

namespace mirvel::platform::gtk {

// "/org/freedesktop/portal/desktop/<kind>/<sender>/<token>", the sender being
// the connection's unique name without its ':' and with '.' as '_':
// (request, ":1.42", "mirvel_3") -> "/org/freedesktop/portal/desktop/request/1_42/mirvel_3".
// Any other character an object path cannot hold becomes '_' too.
std::string portal_handle_path(std::string_view kind, std::string_view unique_name, std::string_view token);

}  // namespace mirvel::platform::gtk
