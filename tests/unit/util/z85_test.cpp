/*
 * Tests Z85, which writes four bytes as five base-85 characters. Both directions return an
 * optional that is empty on bad input, so the tests check exact values as well as refusals. Known
 * pairs fix the format, a scan of the alphabet fixes the value of each digit, and the rest covers
 * wrong lengths, foreign characters and groups that are too large.
 */
#include "util/z85.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mirvel::z85 {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct KnownPair {
  Bytes bytes;
  std::string text;
};

class Z85KnownPairs : public testing::TestWithParam<KnownPair> {};

// An empty optional never equals a value, so these comparisons also fail when a call refuses the
// input.
TEST_P(Z85KnownPairs, EncodesAndDecodesBothWays) {
  const auto& [bytes, text] = GetParam();
  EXPECT_EQ(encode(bytes), text);
  EXPECT_EQ(decode(text), bytes);
}

// The last two pairs show the carry: 84 is the highest digit, #, and 85 becomes 1 times 85 plus 0,
// hence 00010.
INSTANTIATE_TEST_SUITE_P(
    Vectors, Z85KnownPairs,
    testing::Values(KnownPair{{0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B}, "HelloWorld"},  // published vector
                    KnownPair{{}, ""}, KnownPair{{0, 0, 0, 0}, "00000"},
                    KnownPair{{0xFF, 0xFF, 0xFF, 0xFF}, "%nSc0"},  // largest group value
                    KnownPair{{0, 0, 0, 84}, "0000#"}, KnownPair{{0, 0, 0, 85}, "00010"}));

TEST(Z85, SixteenBytesBecomeTwentyCharactersAndRoundTrip) {
  const Bytes key = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                     0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  const auto text = encode(key);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(text->size(), 20u);
  EXPECT_EQ(decode(*text), key);
}

// Decoding "0000" + c must give c's position in the alphabet; catches a
// misplaced or duplicated alphabet character.
TEST(Z85, EveryAlphabetCharacterHasItsDigitValue) {
  const std::string alphabet = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
  // The last character has weight 1, so its value lands unchanged in the last byte; the highest,
  // 84, fits easily.
  for (std::size_t digit = 0; digit < alphabet.size(); ++digit) {
    const auto bytes = decode(std::string("0000") + alphabet[digit]);
    ASSERT_TRUE(bytes.has_value()) << alphabet[digit];
    EXPECT_EQ(*bytes, (Bytes{0, 0, 0, static_cast<std::uint8_t>(digit)})) << alphabet[digit];
  }
}

// There is no padding, so the caller has to supply whole groups of four.
TEST(Z85, EncodeRefusesLengthsNotMultipleOfFour) {
  for (std::size_t length : {1u, 2u, 3u, 5u, 7u, 15u, 17u}) {
    EXPECT_FALSE(encode(Bytes(length, 0x42)).has_value()) << length;
  }
}

TEST(Z85, DecodeRefusesLengthsNotMultipleOfFive) {
  for (std::string text : {"0", "0000", "000000", "HelloWorl", "HelloWorld0"}) {
    EXPECT_FALSE(decode(text).has_value()) << text;
  }
}

TEST(Z85, DecodeRefusesCharactersOutsideTheAlphabet) {
  for (char bad : {' ', '"', '\'', ',', ';', '\\', '_', '`', '|', '~', '\0', '\x7F', '\xC3'}) {
    std::string text = "Hello";
    // Replacing a character in place keeps the length at five, even for NUL, so the refusal must
    // come from the character itself.
    text[2] = bad;
    EXPECT_FALSE(decode(text).has_value()) << static_cast<int>(static_cast<unsigned char>(bad));
  }
}

TEST(Z85, DecodeRefusesGroupsAbove32Bits) {
  // %nSc0 stands for 0xFFFFFFFF, so %nSc1 is the first value past 32 bits. In the last text two
  // good groups come first, and one bad group must still refuse the whole input.
  for (std::string text : {"%nSc1", "#####", "HelloWorld%nSc1"}) {
    EXPECT_FALSE(decode(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace mirvel::z85
