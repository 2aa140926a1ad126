/*
 * Turns a shortcut text into modifier bits and a key number. A text without "+" goes straight to
 * the key lookup; any other text is split, its pieces are trimmed and checked for emptiness, and
 * then they are read from left to right until the key is found. The pieces are views into the
 * caller's text, and nothing is kept after the return except the numbers and, on failure, a
 * message that copies the text or piece at fault.
 */
#include "extensions/global_shortcut/shortcut_parser.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "extensions/global_shortcut/key_codes.h"

namespace mirvel::global_shortcut {

namespace {

struct ModifierToken {
  std::string_view token;  // upper case
  std::uint32_t bit;
};

// Platform-neutral spellings: "cmd" and "command" name the Super key, and the
// "cmd-or-ctrl" family means Control on this desktop.
constexpr std::array kModifierTokens = std::to_array<ModifierToken>({
    {"ALT", platform::kModAlt},
    {"OPTION", platform::kModAlt},
    {"CTRL", platform::kModControl},
    {"CONTROL", platform::kModControl},
    {"SHIFT", platform::kModShift},
    {"SUPER", platform::kModSuper},
    {"CMD", platform::kModSuper},
    {"COMMAND", platform::kModSuper},
    {"CMDORCTRL", platform::kModControl},
    {"CMDORCONTROL", platform::kModControl},
    {"COMMANDORCTRL", platform::kModControl},
    {"COMMANDORCONTROL", platform::kModControl},
});

// A fixed set of ASCII characters: the result does not depend on the locale, and negative char
// values are no problem, as they would be for std::isspace.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// Only the input is raised to upper case, and only its ASCII letters, so a table entry with a
// lower-case letter would never match.
std::optional<std::uint32_t> modifier_bit(std::string_view token) {
  std::string upper(token);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  for (const auto& entry : kModifierTokens) {
    if (entry.token == upper) return entry.bit;
  }
  return std::nullopt;
}

// Empty pieces are kept: "a++b" gives "a", "" and "b", and an empty text gives one empty piece.
// The result is therefore never empty, and a size of one means that the text has no "+".
std::vector<std::string_view> split_at_plus(std::string_view text) {
  std::vector<std::string_view> tokens;
  std::size_t start = 0;
  for (;;) {
    std::size_t plus = text.find('+', start);
    if (plus == std::string_view::npos) {
      tokens.push_back(text.substr(start));
      return tokens;
    }
    tokens.push_back(text.substr(start, plus - start));
    // After a trailing "+" this equals the text's length; the next search finds nothing and substr
    // yields the empty last piece.
    start = plus + 1;
  }
}

Error empty_token(std::string_view text) {
  return make_error("Unexpected empty token while parsing hotkey: \"" + std::string(text) + "\"");
}

Error bad_format(std::string_view text) {
  return make_error("Unexpected hotkey string format: \"" + std::string(text) +
                    "\", a hotkey should have the modifiers first and only contain one main key");
}

Error bad_key(std::string_view token) {
  return make_error("Unable to parse hotkey: \"" + std::string(token) + "\" is not a valid key code");
}

}  // namespace

Result<Shortcut> parse_shortcut(std::string_view text) {
  std::vector<std::string_view> tokens = split_at_plus(text);

  if (tokens.size() == 1) {
    // One token is the main key as written: no trimming, no modifiers.
    if (text.empty()) return empty_token(text);
    auto key = find_key(text);
    if (!key) return bad_key(text);
    return Shortcut{0, *key};
  }

  // A pass of its own, so an empty piece is reported before any other error: "foo+" complains of
  // the empty token, not of "foo". The reference stores the trimmed views for the loop below.
  for (auto& token : tokens) {
    token = trim(token);
    if (token.empty()) return empty_token(text);
  }

  Shortcut shortcut;
  bool have_key = false;
  for (auto token : tokens) {
    // Tested before the piece is looked at, so whatever follows the key is a format error, be it a
    // modifier as in "KeyR+ctrl" or a second key.
    if (have_key) return bad_format(text);
    if (auto bit = modifier_bit(token)) {
      // Setting a bit twice changes nothing, so "ctrl+control+KeyR" equals "ctrl+KeyR".
      shortcut.modifiers |= *bit;
      continue;
    }
    auto key = find_key(token);
    if (!key) return bad_key(token);
    shortcut.key = *key;
    have_key = true;
  }
  // Reached with modifiers alone, as in "ctrl+shift".
  if (!have_key) return bad_format(text);
  return shortcut;
}

}  // namespace mirvel::global_shortcut
