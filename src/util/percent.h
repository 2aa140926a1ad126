// Percent encoding as JavaScript's encodeURIComponent does it, and decoding
// that replaces invalid UTF-8 with U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace mirvel::percent {

// Keeps A-Z a-z 0-9 - _ . ! ~ * ' ( ) and writes every other byte as "%XX"
// (upper-case hex). For valid UTF-8 this is exactly encodeURIComponent; bytes
// that are not valid UTF-8 (which a script string cannot hold) are encoded
// one by one instead of being refused.
std::string encode_component(std::string_view text);
// "%XX" (either hex case) becomes that byte; "%zz" and truncated escapes are
// kept literally; "+" stays "+". Decoded bytes that are not valid UTF-8
// become U+FFFD (one per maximal invalid subsequence).
std::string decode(std::string_view text);
// Replaces invalid UTF-8 sequences with U+FFFD, one per maximal subpart of an
// ill-formed sequence (overlong forms, surrogates and code points above
// U+10FFFF are invalid).
std::string to_valid_utf8(std::string_view bytes);

}  // namespace mirvel::percent
