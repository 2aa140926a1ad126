// Which addresses a page may hand to the user's default browser when it asks
// for a new window, on every desktop. Pure text work, so it can be fuzzed and
// tested without one.
#pragma once

#include <string_view>

namespace mirvel::platform {

// True only for a well-formed absolute http or https address with a host.
// Everything else (javascript:, file:, data:, about:blank, custom schemes,
// relative or malformed text) must not leave the client.
bool opens_in_default_browser(std::string_view address);

}  // namespace mirvel::platform
