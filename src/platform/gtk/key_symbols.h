// W3C UI Events KeyboardEvent code values and the X KeySym a key grab uses
// for each. The grab takes the key code the current keyboard map gives the
// KeySym, so "KeyR" is the key that types r.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace mirvel::platform::gtk {

struct KeySymbolEntry {
  std::string_view code;
  std::uint32_t keysym;
};

// nullopt for a code value the table does not know.
std::optional<std::uint32_t> keysym_for_code(std::string_view code);

// The number of code values known, for tests.
std::size_t known_key_code_count();

}  // namespace mirvel::platform::gtk
