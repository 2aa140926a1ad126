// Punycode (RFC 3492) for one label of an internationalised host name, so
// that such a host has the ASCII form under which a browser reports it.
#pragma once

#include <string>
#include <string_view>

#include "util/result.h"

namespace mirvel::punycode {

// "xn--" followed by the Punycode form of a label given as UTF-8; a label of
// ASCII only comes back unchanged. Fails on text that is not valid UTF-8.
// The label is encoded as written: the Unicode mapping step that precedes it
// in IDNA (case folding, normalisation) is not done.
Result<std::string> encode_label(std::string_view utf8_label);

}  // namespace mirvel::punycode
