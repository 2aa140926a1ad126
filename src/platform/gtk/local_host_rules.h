// The engine's content-blocker rules that keep every load off the client's
// own host names: WebKit's JSON rule-list format, whose "url-filter" is a
// regular expression matched against the address in its canonical form
// (scheme and host in lower case, the host in ASCII). The expressions know
// no "|", so each name gets one rule per way its host can end.
// Pure text, so it is tested without an engine.
#pragma once

#include <span>
#include <string>

namespace mirvel::platform::gtk {

// Blocks every address whose host is one of `names` or that name with a
// final dot, whatever its scheme, user info, port, path, query or fragment,
// and nothing else. No names, no rules ("[]").
std::string local_host_block_rules(std::span<const std::string> names);

}  // namespace mirvel::platform::gtk
