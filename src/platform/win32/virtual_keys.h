// W3C UI Events KeyboardEvent code values and the Windows virtual-key code a
// hot-key registration uses for each (US layout positions for the
// punctuation keys, as the system's OEM codes name them).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace mirvel::platform::win32 {

struct VirtualKeyEntry {
  std::string_view code;
  std::uint8_t virtual_key;
};

// nullopt for a code value the table does not know.
std::optional<std::uint8_t> virtual_key_for_code(std::string_view code);

}  // namespace mirvel::platform::win32
