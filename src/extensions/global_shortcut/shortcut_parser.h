// Reads shortcut texts such as "Control+Shift+R", "ctrl + shift + r" or
// "shift+control+KeyR": modifier tokens first, then exactly one main key,
// separated by "+". Tokens are trimmed and compared without letter case,
// except that a text of one token is taken as it is.
#pragma once

#include <string_view>

#include "extensions/global_shortcut/shortcut.h"
#include "util/result.h"

namespace mirvel::global_shortcut {

// Errors:
//   Unexpected empty token while parsing hotkey: "<text>"
//   Unexpected hotkey string format: "<text>", a hotkey should have the modifiers first and only contain one main key
//   Unable to parse hotkey: "<token>" is not a valid key code
Result<Shortcut> parse_shortcut(std::string_view text);

}  // namespace mirvel::global_shortcut
