/*
 * Converts between bytes and Z85 text, one group of 4 bytes or 5 characters at a time. encode and
 * decode share one alphabet, and the table for reading digits is derived from it at compile time,
 * so the two directions can't drift apart. Empty input gives an empty result, not nullopt.
 */
#include "util/z85.h"

#include <array>

namespace mirvel::z85 {
namespace {

constexpr std::string_view kAlphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
static_assert(kAlphabet.size() == 85);

constexpr int kNotADigit = -1;

// Has an entry for each of the 256 byte values, so a lookup by unsigned char stays in bounds.
constexpr std::array<int, 256> make_digit_table() {
  std::array<int, 256> table{};
  table.fill(kNotADigit);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int>(i);
  return table;
}
constexpr std::array<int, 256> kDigitOf = make_digit_table();

}  // namespace

std::optional<std::string> encode(std::span<const std::uint8_t> bytes) {
  if (bytes.size() % 4 != 0) return std::nullopt;
  std::string text;
  text.reserve(bytes.size() / 4 * 5);
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    std::uint32_t value = (std::uint32_t{bytes[i]} << 24) | (std::uint32_t{bytes[i + 1]} << 16) |
                          (std::uint32_t{bytes[i + 2]} << 8) | std::uint32_t{bytes[i + 3]};
    std::array<char, 5> group{};
    // Filled from the end, since the remainder yields the lowest digit first: 86 becomes the
    // digits 0, 0, 0, 1, 1.
    for (int digit = 4; digit >= 0; --digit) {
      group[static_cast<std::size_t>(digit)] = kAlphabet[value % 85];
      value /= 85;
    }
    text.append(group.data(), group.size());
  }
  return text;
}

std::optional<std::vector<std::uint8_t>> decode(std::string_view text) {
  if (text.size() % 5 != 0) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() / 5 * 4);
  for (std::size_t i = 0; i < text.size(); i += 5) {
    // Needs 64 bits: five digits reach 85^5 - 1 = 4437053124, above the 32-bit maximum of
    // 4294967295.
    std::uint64_t value = 0;
    for (std::size_t k = 0; k < 5; ++k) {
      const int digit = kDigitOf[static_cast<unsigned char>(text[i + k])];
      if (digit == kNotADigit) return std::nullopt;
      value = value * 85 + static_cast<std::uint64_t>(digit);
    }
    if (value > 0xFFFFFFFFu) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(value >> 24));
    bytes.push_back(static_cast<std::uint8_t>(value >> 16));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    bytes.push_back(static_cast<std::uint8_t>(value));
  }
  return bytes;
}

}  // namespace mirvel::z85
