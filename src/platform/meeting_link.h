// A meeting link from a browser, a calendar, the command line or the
// service's own page, turned into the service's own address. The link is outside input: whoever can start the
// client or reach the running instance chooses it, so only a path, query and
// fragment under the service's root ever come out of it.
//
// Accepted forms, for the service https://app.mirvel.io/:
//   mirvel://meet/abc?pw=1           https://app.mirvel.io/meet/abc?pw=1
//   mirvel:meet/abc, mirvel:/meet/abc, mirvel:///meet/abc
//                                    https://app.mirvel.io/meet/abc
//   https://app.mirvel.io/meet/abc#x https://app.mirvel.io/meet/abc#x
// In the "mirvel://" form what stands where a host would is the first path
// segment. Scheme and host compare case-insensitively; the path keeps its
// escapes, with "." and ".." segments resolved.
//
// Refused: another scheme, host or port; user info; a raw space, control
// character or backslash anywhere; an encoded control character, backslash
// or "/" in a path segment; a path that ".." takes above the root; a
// malformed escape in the path; non-ASCII text that is not UTF-8; a link of
// more than kMaxLinkBytes as given (the address it becomes may be longer).
// Refusals say why without repeating the link.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "util/result.h"

namespace mirvel::platform {

inline constexpr std::size_t kMaxLinkBytes = std::size_t{8} * 1024;
inline constexpr std::string_view kLinkScheme = "mirvel";

// service_url: the service's absolute http(s) address with the path "/".
Result<std::string> service_address_for_link(std::string_view link, std::string_view service_url);

}  // namespace mirvel::platform
