/*
 * Checks which version strings the semantic version parser accepts and how it splits them.
 * Accepted texts are compared with a whole expected value, so a part that lands in the wrong field
 * fails the test. Refused texts are grouped by the rule they break and must come with a non-empty
 * message. The last test covers writing the three core numbers back as text.
 */
#include "util/semver.h"

#include <gtest/gtest.h>

#include <string>

namespace mirvel {
namespace {

// The expected value lists the three numbers, then the pre-release, then the build text, without
// their leading hyphen and plus.
struct ValidCase {
  std::string text;
  SemVer expected;
};

class SemVerValid : public testing::TestWithParam<ValidCase> {};

TEST_P(SemVerValid, ParsesIntoParts) {
  const auto& [text, expected] = GetParam();
  const auto parsed = parse_semver(text);
  ASSERT_TRUE(parsed.ok()) << text << ": " << parsed.error().message;
  EXPECT_EQ(*parsed, expected) << text;
}

// Only the first hyphen after the core starts the pre-release; later ones belong to it, as in
// x-y-z.--, and a hyphen after the plus belongs to the build. The last case holds the largest
// value of an unsigned 64-bit number.
INSTANTIATE_TEST_SUITE_P(
    Versions, SemVerValid,
    testing::Values(ValidCase{"1.0.0", {1, 0, 0, "", ""}}, ValidCase{"0.0.0", {0, 0, 0, "", ""}},
                    ValidCase{"10.20.30", {10, 20, 30, "", ""}},
                    ValidCase{"1.0.0-alpha", {1, 0, 0, "alpha", ""}},
                    ValidCase{"1.0.0-alpha.1", {1, 0, 0, "alpha.1", ""}},
                    ValidCase{"1.0.0-0.3.7", {1, 0, 0, "0.3.7", ""}},
                    ValidCase{"1.0.0-x-y-z.--", {1, 0, 0, "x-y-z.--", ""}},
                    ValidCase{"1.0.0-0alpha.00a", {1, 0, 0, "0alpha.00a", ""}},  // not numeric: zeros allowed
                    ValidCase{"1.0.0+20130313144700", {1, 0, 0, "", "20130313144700"}},
                    ValidCase{"1.0.0+001.0", {1, 0, 0, "", "001.0"}},  // build digits may lead with zero
                    ValidCase{"1.0.0-beta+exp.sha.5114f85", {1, 0, 0, "beta", "exp.sha.5114f85"}},
                    ValidCase{"1.0.0+build-1", {1, 0, 0, "", "build-1"}},
                    ValidCase{"18446744073709551615.0.18446744073709551615",
                              {18446744073709551615u, 0, 18446744073709551615u, "", ""}}));

class SemVerInvalid : public testing::TestWithParam<std::string> {};

TEST_P(SemVerInvalid, IsRefusedWithAMessage) {
  const auto parsed = parse_semver(GetParam());
  ASSERT_FALSE(parsed.ok()) << GetParam();
  EXPECT_FALSE(parsed.error().message.empty());
}

INSTANTIATE_TEST_SUITE_P(MissingParts, SemVerInvalid,
                         testing::Values("", "1", "1.0", "1.0.", ".1.0", "1..0", "1.0.0.0", "-1.0.0", "1-0.0.0"));
// An identifier made of digits alone may not start with zero, so 007 fails here while 00a is
// accepted above.
INSTANTIATE_TEST_SUITE_P(LeadingZeros, SemVerInvalid, testing::Values("01.0.0", "1.01.0", "1.0.01", "1.0.0-01",
                                                                      "1.0.0-alpha.007"));
// Blanks and line ends are not trimmed, and a second plus is not a legal build character.
INSTANTIATE_TEST_SUITE_P(BadCharacters, SemVerInvalid,
                         testing::Values("v1.0.0", " 1.0.0", "1.0.0 ", "1.a.0", "1.0.0x", "1.0.0-al_pha",
                                         "1.0.0-\xC3\xA9", "1.0.0+a+b", "+1.0.0", "1.0.0\n"));
INSTANTIATE_TEST_SUITE_P(EmptyIdentifiers, SemVerInvalid,
                         testing::Values("1.0.0-", "1.0.0+", "1.0.0-+b", "1.0.0-alpha..1", "1.0.0-alpha.",
                                         "1.0.0+build..1", "1.0.0+.b"));
// The first number is one above the 64-bit maximum. The third is ten times that maximum, so the
// overflow happens when the last digit is shifted in, before a zero is added.
INSTANTIATE_TEST_SUITE_P(Overflow, SemVerInvalid,
                         testing::Values("18446744073709551616.0.0", "0.99999999999999999999.0",
                                         "0.0.184467440737095516150"));

// The parse results are dereferenced unchecked, which is sound only because these inputs are
// valid.
TEST(SemVer, CoreTextLeavesOutPreReleaseAndBuild) {
  EXPECT_EQ(parse_semver("1.0.0")->core_text(), "1.0.0");
  EXPECT_EQ(parse_semver("12.3.45-rc.1+b.7")->core_text(), "12.3.45");
  EXPECT_EQ(parse_semver("18446744073709551615.0.1")->core_text(), "18446744073709551615.0.1");
}

}  // namespace
}  // namespace mirvel
