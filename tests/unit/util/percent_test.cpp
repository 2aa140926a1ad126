/*
 * Pins down percent-encoding, percent-decoding and UTF-8 repair as tables of input and expected
 * output. Encoding works byte by byte and does not care whether the input is valid UTF-8. Decoding
 * first resolves the escapes and then repairs the resulting bytes, so its output is valid UTF-8
 * even when the escapes spell garbage. The repair step is also tested alone, and a round trip at
 * the end ties encoder and decoder together.
 */
#include "util/percent.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace mirvel::percent {
namespace {

// U+FFFD, the replacement character, in its UTF-8 form.
const std::string kFFFD = "\xEF\xBF\xBD";

// Shared by the three parameterised suites below. Both sides are std::string so that they can hold
// NUL bytes.
struct Case {
  std::string input;
  std::string output;
};

class EncodeComponent : public testing::TestWithParam<Case> {};

TEST_P(EncodeComponent, MatchesEncodeUriComponent) {
  EXPECT_EQ(encode_component(GetParam().input), GetParam().output);
}

// The NUL case passes its length explicitly, because construction from a plain literal would stop
// at the first zero byte. A lone 0xFF becomes %FF: the encoder escapes it and does not replace it.
INSTANTIATE_TEST_SUITE_P(
    Texts, EncodeComponent,
    testing::Values(Case{"", ""}, Case{"plugin:event|listen", "plugin%3Aevent%7Clisten"},
                    Case{"AZaz09-_.!~*'()", "AZaz09-_.!~*'()"},
                    Case{";/?:@&=+$,#", "%3B%2F%3F%3A%40%26%3D%2B%24%2C%23"},
                    Case{"a b%c\"<>[]{}^`\\", "a%20b%25c%22%3C%3E%5B%5D%7B%7D%5E%60%5C"},
                    Case{"\xC3\xA9", "%C3%A9"}, Case{"\xE2\x82\xAC", "%E2%82%AC"},
                    Case{"\xF0\x9F\x98\x80", "%F0%9F%98%80"}, Case{std::string("\0\x7F", 2), "%00%7F"},
                    Case{"\xFF", "%FF"}));

// Exactly the 71 unreserved characters stay; every other byte is escaped.
TEST(EncodeComponentBytes, EscapesEveryByteOutsideTheUnreservedSet) {
  const std::string unreserved =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.!~*'()";
  int kept = 0;
  // The counter is an int because an eight-bit type would wrap to 0 before reaching 256 and the
  // loop would not end.
  for (int byte = 0; byte < 256; ++byte) {
    const std::string one(1, static_cast<char>(byte));
    const std::string encoded = encode_component(one);
    if (unreserved.find(one) != std::string::npos) {
      EXPECT_EQ(encoded, one);
      ++kept;
    } else {
      // Room for the percent sign, two hex digits and the terminating NUL.
      char expected[4];
      std::snprintf(expected, sizeof expected, "%%%02X", byte);
      EXPECT_EQ(encoded, expected) << byte;
    }
  }
  // 26 + 26 letters, 10 digits and 9 marks. The count guards against a typo in the list above,
  // which would otherwise shift a character to the other branch.
  EXPECT_EQ(kept, 71);
}

class Decode : public testing::TestWithParam<Case> {};

TEST_P(Decode, DecodesEscapesAndRepairsUtf8) { EXPECT_EQ(decode(GetParam().input), GetParam().output); }

// Decoding makes a single pass: %25zz gives %zz, and the percent sign it produced is not read
// again as the start of an escape. A plus sign stays a plus and does not turn into a space.
INSTANTIATE_TEST_SUITE_P(WellFormed, Decode,
                         testing::Values(Case{"plugin%3Aevent%7Clisten", "plugin:event|listen"},
                                         Case{"%3a%7c%3A%7C", ":|:|"}, Case{"", ""}, Case{"a+b", "a+b"},
                                         Case{"%C3%A9t%c3%a9", "\xC3\xA9t\xC3\xA9"},
                                         Case{"%F0%9F%98%80", "\xF0\x9F\x98\x80"},
                                         Case{"%25zz", "%zz"}, Case{"%00", std::string(1, '\0')}));
// A percent sign without two hex digits is kept, and scanning goes on at the very next byte. That
// is why %%41 gives %A: the first sign is literal and the second starts a valid escape.
INSTANTIATE_TEST_SUITE_P(MalformedEscapesStayLiteral, Decode,
                         testing::Values(Case{"%", "%"}, Case{"%4", "%4"}, Case{"abc%", "abc%"},
                                         Case{"%zz", "%zz"}, Case{"%4g", "%4g"}, Case{"%g4", "%g4"},
                                         Case{"%%41", "%A"}, Case{"%%", "%%"}, Case{"100%25%", "100%%"}));
// The number of replacements follows the repair rule. E2 82 is the proper start of a longer
// sequence and yields one, while C0 can never start a sequence, so C0 and AF yield one each.
INSTANTIATE_TEST_SUITE_P(InvalidUtf8BecomesReplacement, Decode,
                         testing::Values(Case{"%FF", kFFFD}, Case{"%C3", kFFFD}, Case{"%C3%28", kFFFD + "("},
                                         Case{"a%E2%82", "a" + kFFFD}, Case{"%C0%AF", kFFFD + kFFFD},
                                         Case{"%ED%A0%80", kFFFD + kFFFD + kFFFD},
                                         Case{"%C3\xA9", "\xC3\xA9"}));  // raw bytes join decoded ones

class ToValidUtf8 : public testing::TestWithParam<Case> {};

TEST_P(ToValidUtf8, ReplacesEachMaximalInvalidSubpart) {
  EXPECT_EQ(to_valid_utf8(GetParam().input), GetParam().output);
}

// A truncated sequence that began correctly collapses into one replacement, and a byte that cannot
// continue it is looked at afresh. In the first case F1 80 80, E1 80 and C2 give one each before
// the b. In E0 80 80 the second byte is already out of range for E0, so all three bytes are
// replaced separately. The literal before "A" is split because a hex escape would otherwise
// swallow the A as another digit.
INSTANTIATE_TEST_SUITE_P(
    Sequences, ToValidUtf8,
    testing::Values(
        // The Unicode standard's worked example for maximal subparts.
        Case{"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
             "a" + kFFFD + kFFFD + kFFFD + "b" + kFFFD + "c" + kFFFD + kFFFD + "d"},
        Case{"\xC0\x80", kFFFD + kFFFD},                       // overlong NUL
        Case{"\xC1\xBF", kFFFD + kFFFD},                       // overlong
        Case{"\xE0\x80\x80", kFFFD + kFFFD + kFFFD},           // overlong three-byte
        Case{"\xE0\x9F\xBF", kFFFD + kFFFD + kFFFD},           // overlong three-byte, upper edge
        Case{"\xF0\x8F\xBF\xBF", kFFFD + kFFFD + kFFFD + kFFFD},  // overlong four-byte
        Case{"\xED\xA0\x80", kFFFD + kFFFD + kFFFD},           // high surrogate
        Case{"\xED\xBF\xBF", kFFFD + kFFFD + kFFFD},           // low surrogate
        Case{"\xF4\x90\x80\x80", kFFFD + kFFFD + kFFFD + kFFFD},  // above U+10FFFF
        Case{"\xF5\x80\x80\x80", kFFFD + kFFFD + kFFFD + kFFFD},
        Case{"\xFE\xFF", kFFFD + kFFFD}, Case{"\x80", kFFFD},
        Case{"\xE2\x82", kFFFD},                               // truncated at the end
        Case{"\xF0\x9F\x98", kFFFD}, Case{"\xF0\x9F\x98" "A", kFFFD + "A"},
        Case{"\xE2\x82\xE2\x82\xAC", kFFFD + "\xE2\x82\xAC"},
        // Boundaries that are valid stay untouched.
        Case{"\xC2\x80\xDF\xBF", "\xC2\x80\xDF\xBF"}, Case{"\xE0\xA0\x80", "\xE0\xA0\x80"},
        Case{"\xED\x9F\xBF\xEE\x80\x80", "\xED\x9F\xBF\xEE\x80\x80"}, Case{"\xEF\xBF\xBF", "\xEF\xBF\xBF"},
        Case{"\xF0\x90\x80\x80", "\xF0\x90\x80\x80"}, Case{"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        Case{std::string("a\0b", 3), std::string("a\0b", 3)}));

// This holds for valid UTF-8 only: 0xFF encodes to %FF, which decodes to U+FFFD and not back to
// the same byte.
TEST(PercentRoundTrip, DecodeUndoesEncodeForValidUtf8) {
  for (std::string text : {"plugin:notification|is_permission_granted", "caf\xC3\xA9 100% \xF0\x9F\x98\x80",
                           "a/b?c=d&e#f", "~*'()!"}) {
    EXPECT_EQ(decode(encode_component(text)), text);
  }
}

}  // namespace
}  // namespace mirvel::percent
