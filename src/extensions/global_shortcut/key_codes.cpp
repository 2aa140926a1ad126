/*
 * Resolves a main-key token to its key number: single characters by arithmetic or the character
 * table, longer tokens by a caseless search of code names, then aliases.
 */
#include "extensions/global_shortcut/key_codes.h"

namespace mirvel::global_shortcut {

namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

std::optional<std::uint8_t> find_single_character(char c) {
  char lower = ascii_lower(c);
  // Relies on the letters being contiguous in the table: "R" is 17 past "a", and 19 + 17 gives 36,
  // "KeyR".
  if (lower >= 'a' && lower <= 'z') return static_cast<std::uint8_t>(*key_number("KeyA") + (lower - 'a'));
  if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(*key_number("Digit0") + (c - '0'));
  // Punctuation is compared exactly, having no letter case.
  for (const auto& entry : kKeyCharacters) {
    if (entry.character == c) return key_number(entry.code);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::uint8_t> find_key(std::string_view token) {
  if (token.size() == 1) return find_single_character(token.front());
  // The index found is itself the key number.
  for (std::size_t i = 0; i < kKeyCodes.size(); ++i) {
    if (equal_ignoring_case(kKeyCodes[i], token)) return static_cast<std::uint8_t>(i);
  }
  for (const auto& entry : kKeyAliases) {
    if (equal_ignoring_case(entry.alias, token)) return key_number(entry.code);
  }
  return std::nullopt;
}

}  // namespace mirvel::global_shortcut
