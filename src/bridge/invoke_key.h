// The check of the invoke key that every page request presents.
#pragma once

#include <string_view>

namespace mirvel::bridge {

// Byte-for-byte comparison whose duration does not depend on where the texts
// differ, so that a page cannot find the key one character at a time.
bool invoke_keys_match(std::string_view presented, std::string_view expected);

// The one standard-error line for a request with a wrong key; it shows
// neither key.
void report_wrong_invoke_key();
inline constexpr std::string_view kWrongInvokeKeyLine =
    "mirvel: dropped a page request that carried a wrong invoke key\n";

}  // namespace mirvel::bridge
