// Percent encoding as JavaScript's encodeURIComponent does it, and decoding
// that replaces invalid UTF-8 with U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace mirvel::percent {

std::string encode_component(std::string_view text);
// "%zz" and truncated escapes are kept literally; decoded bytes that are not
// valid UTF-8 become U+FFFD (one per maximal invalid subsequence).
std::string decode(std::string_view text);
// Replaces invalid UTF-8 sequences with U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

}  // namespace mirvel::percent
