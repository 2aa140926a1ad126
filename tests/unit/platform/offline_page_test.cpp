/*
 * Checks the page that stands in for a failed load and the timing of its retries. Many tests build
 * the HTML through page() and search it for fragments, which pins wording and escaping but leaves
 * the rest of the markup free to change. Others check, per failure, whether the page is shown and
 * retried, and follow the delays both as a plain function and as a schedule that counts attempts.
 * offline_page_html builds a page for LoadFailure::other too, although shows_offline_page declines
 * that kind, and the icon tests rely on this.
 */
#include "platform/offline_page.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace mirvel::platform {
namespace {

// The array takes its length from this list, so an added entry joins the comparison of reasons by
// itself, while an enumerator left out here is not compared.
constexpr std::array kAllFailures{LoadFailure::name_not_resolved,
                                  LoadFailure::connection_refused,
                                  LoadFailure::connection_reset,
                                  LoadFailure::timed_out,
                                  LoadFailure::no_route,
                                  LoadFailure::certificate_invalid,
                                  LoadFailure::other};

std::string page(LoadFailure failure, std::string_view address = "https://app.mirvel.io/meet/42",
                 std::string_view name = "MIRVEL") {
  return offline_page_html(failure, {name, offline_page_icon_png(), address});
}

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// The two answers are separate: a certificate failure shows the page but does not retry, while
// LoadFailure::other does neither.
TEST(OfflinePage, OnlyTheNetworkKindsRetryAndOnlyOtherFailuresKeepTheEnginesPage) {
  struct Case {
    LoadFailure failure;
    bool retries;
    bool shown;
  };
  const Case cases[] = {
      {LoadFailure::name_not_resolved, true, true}, {LoadFailure::connection_refused, true, true},
      {LoadFailure::connection_reset, true, true},  {LoadFailure::timed_out, true, true},
      {LoadFailure::no_route, true, true},          {LoadFailure::certificate_invalid, false, true},
      {LoadFailure::other, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(retries_by_itself(c.failure), c.retries) << static_cast<int>(c.failure);
    EXPECT_EQ(shows_offline_page(c.failure), c.shown) << static_cast<int>(c.failure);
  }
}

TEST(OfflinePage, EachFailureHasItsOwnReason) {
  for (auto a : kAllFailures) {
    EXPECT_FALSE(load_failure_reason(a).empty());
    for (auto b : kAllFailures) {
      if (a != b) {
        EXPECT_NE(load_failure_reason(a), load_failure_reason(b));
      }
    }
  }
}

TEST(OfflinePage, NetworkPageNamesTheProductTheReasonAndOffersTryAgain) {
  const auto html = page(LoadFailure::name_not_resolved);
  EXPECT_TRUE(contains(html, "<h1>MIRVEL</h1>"));
  EXPECT_TRUE(contains(html, "MIRVEL cannot reach the service."));
  // The reason is escaped before the search because the page carries it as escaped text; a raw one
  // containing a markup character would not be found.
  EXPECT_TRUE(contains(html, escape_html(load_failure_reason(LoadFailure::name_not_resolved))));
  EXPECT_TRUE(contains(html, "<a class=\"button\" href=\"https://app.mirvel.io/meet/42\">Try again</a>"));
  EXPECT_TRUE(contains(html, "tries again by itself"));
  EXPECT_TRUE(contains(html, "prefers-color-scheme: dark"));
}

TEST(OfflinePage, CertificatePageSaysNotSecureAndDoesNotPromiseARetry) {
  const auto html = page(LoadFailure::certificate_invalid);
  EXPECT_TRUE(contains(html, "not secure"));
  EXPECT_FALSE(contains(html, "cannot reach"));
  EXPECT_FALSE(contains(html, "tries again by itself"));
  // Its "Try again" is the same plain link: the engine checks the certificate again.
  EXPECT_TRUE(contains(html, "href=\"https://app.mirvel.io/meet/42\">Try again"));
}

TEST(OfflinePage, PageRunsNoScriptAndEscapesOutsideText) {
  // The address tries to close the href attribute and open a script element, and the name carries
  // a tag, an ampersand and a quote, so both attribute and text escaping are exercised.
  const auto html =
      page(LoadFailure::timed_out, "https://app.mirvel.io/m?a=1&b=\"><script>alert(1)</script>'", "M<b>&\"");
  // Either directive will do, since default-src also governs scripts when a policy has no
  // script-src.
  EXPECT_TRUE(contains(html, "script-src") || contains(html, "default-src 'none'"));
  EXPECT_FALSE(contains(html, "<script"));
  EXPECT_FALSE(contains(html, "<b>"));
  EXPECT_TRUE(contains(html, "<h1>M&lt;b&gt;&amp;&quot;</h1>"));
  // The match stops just before the address's own quote, so it shows that "&" became "&amp;"
  // without depending on how the quote is written.
  EXPECT_TRUE(contains(html, "href=\"https://app.mirvel.io/m?a=1&amp;b="));
  // This is the raw end of the address followed by the quote closing the attribute, which would
  // appear if the address were inserted unescaped.
  EXPECT_FALSE(contains(html, "alert(1)</script>'\""));
}

TEST(OfflinePage, TryAgainOnlyLinksToWebAddresses) {
  const char* refused[] = {"javascript:alert(1)", "data:text/html,<p>", "file:///etc/passwd", "",
                           "about:blank",         "not an address"};
  for (const char* address : refused)
    EXPECT_FALSE(contains(page(LoadFailure::no_route, address), "Try again")) << address;
  // Plain http qualifies as well as https, which a loopback service needs.
  EXPECT_TRUE(contains(page(LoadFailure::no_route, "http://127.0.0.1:47613/"), "Try again"));
}

TEST(OfflinePage, IconIsTheCompiledInPngAsADataImage) {
  const auto icon = offline_page_icon_png();
  // Must stop the test when it fails, because std::equal below reads eight bytes from the icon
  // without checking its length.
  ASSERT_GT(icon.size(), 8u);
  const std::array<std::uint8_t, 8> signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  EXPECT_TRUE(std::equal(signature.begin(), signature.end(), icon.begin()));
  // "\x89PNG\r\n\x1a\n" is "iVBORw0KGgo" in base64.
  EXPECT_TRUE(contains(page(LoadFailure::other), "src=\"data:image/png;base64,iVBORw0KGgo"));
  // With an empty icon the img element is left out altogether.
  EXPECT_FALSE(contains(offline_page_html(LoadFailure::other, {"MIRVEL", {}, ""}), "<img"));
}

TEST(OfflinePage, IconBase64KeepsEveryByteAndPadsTheTail) {
  struct Case {
    std::array<std::uint8_t, 3> bytes;
    std::size_t size;
    const char* encoded;
  };
  // One byte leaves two padding signs and two bytes leave one. 'M' is 01001101, split into 010011
  // (T) and 010000 (Q), giving "TQ==". The last row needs the characters for 63, 63, 59 and 61, so
  // it covers "/" and bytes above 0x7f.
  const Case cases[] = {{{'M', 0, 0}, 1, "TQ=="},
                        {{'M', 'a', 0}, 2, "TWE="},
                        {{'M', 'a', 'n'}, 3, "TWFu"},
                        {{0xff, 0xfe, 0xfd}, 3, "//79"}};
  for (const auto& c : cases) {
    // The span ends at size, so the zero filler is not encoded; with it, 'M' would give "TQAA".
    const auto html = offline_page_html(LoadFailure::other, {"MIRVEL", std::span(c.bytes.data(), c.size), ""});
    // The closing quote in the search fixes where the data ends, so extra characters after the
    // padding would fail.
    EXPECT_TRUE(contains(html, std::string("base64,") + c.encoded + "\"")) << c.encoded;
  }
}

// Delay i is 2 shifted left by i until the cap: index 4 gives 32, and index 5 would give 64 but is
// held at 60. The largest unsigned index must also give 60, so the count cannot be used directly
// as a shift width.
TEST(OfflinePage, RetryDelaysDoubleFromTwoSecondsUpToAMinute) {
  const int expected[] = {2, 4, 8, 16, 32, 60, 60, 60};
  for (unsigned i = 0; i < std::size(expected); ++i) EXPECT_EQ(offline_retry_delay(i).count(), expected[i]) << i;
  EXPECT_EQ(offline_retry_delay(~0u).count(), 60);
}

TEST(OfflinePage, ScheduleCountsRetriesAndStartsOverAfterASuccess) {
  OfflineRetrySchedule schedule;
  EXPECT_EQ(schedule.next_delay().count(), 2);
  EXPECT_EQ(schedule.next_delay().count(), 4);
  EXPECT_EQ(schedule.next_delay().count(), 8);
  EXPECT_EQ(schedule.attempts(), 3u);
  schedule.reset();
  EXPECT_EQ(schedule.attempts(), 0u);
  EXPECT_EQ(schedule.next_delay().count(), 2);
  // One delay has been taken since the reset, so these ten run 4, 8, 16, 32 and then 60 six times;
  // the next call shows that the schedule stays at the cap.
  for (int i = 0; i < 10; ++i) schedule.next_delay();
  EXPECT_EQ(schedule.next_delay().count(), 60);
}

}  // namespace
}  // namespace mirvel::platform
