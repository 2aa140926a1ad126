/*
 * Builds the page shown when the service cannot be loaded and sets the pace of the retries. One
 * table maps each failure to its wording and to whether it is retried, and both the page and the
 * query functions read it, so the text and the behaviour agree. The page is one string with its
 * style and icon inline, since its content policy lets it load nothing from elsewhere. Text that
 * comes from the caller is escaped before it goes in.
 */
#include "platform/offline_page.h"

#include <algorithm>
#include <array>

#include "platform/external_address.h"

namespace mirvel::platform {

namespace {

struct FailureRow {
  LoadFailure failure;
  // Also decides whether the page says that it tries again by itself.
  bool retries;
  std::string_view reason;
};

// The row for "other" has to stay last, because row_of() falls back to the last row.
constexpr std::array kFailureTable{
    FailureRow{LoadFailure::name_not_resolved, true,
               "The service's address could not be found; this computer may not be connected to the internet."},
    FailureRow{LoadFailure::connection_refused, true, "The service refused the connection."},
    FailureRow{LoadFailure::connection_reset, true, "The connection to the service was interrupted."},
    FailureRow{LoadFailure::timed_out, true, "The service took too long to answer."},
    FailureRow{LoadFailure::no_route, true, "This computer has no network connection to the service."},
    FailureRow{LoadFailure::certificate_invalid, false,
               "The service's certificate could not be verified, so someone may be able to read or change what "
               "is sent."},
    FailureRow{LoadFailure::other, false, "The service could not be reached."},
};

// A value without a row of its own gets the general wording and no retry.
const FailureRow& row_of(LoadFailure failure) {
  for (const auto& row : kFailureTable)
    if (row.failure == failure) return row;
  return kFailureTable.back();
}

// In seconds. The last entry is also the ceiling for all later attempts.
constexpr std::array kRetryDelays{2, 4, 8, 16, 32, 60};

std::string base64(std::span<const std::uint8_t> bytes) {
  constexpr std::string_view kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Four characters for every started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t left = std::min<std::size_t>(3, bytes.size() - i);
    // Up to three bytes are packed into 24 bits from the top, with zeros for missing ones, and
    // read back as four 6-bit digits. The single byte 0x4D gives 0x4D0000, digits 19 and 16, so
    // "TQ==".
    std::uint32_t group = std::uint32_t{bytes[i]} << 16;
    if (left > 1) group |= std::uint32_t{bytes[i + 1]} << 8;
    if (left > 2) group |= bytes[i + 2];
    out += kDigits[(group >> 18) & 63];
    out += kDigits[(group >> 12) & 63];
    out += left > 1 ? kDigits[(group >> 6) & 63] : '=';
    out += left > 2 ? kDigits[group & 63] : '=';
  }
  return out;
}

// No script may run here, whatever reaches the page: the document only links.
constexpr std::string_view kHead = R"HTML(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; img-src data:; style-src 'unsafe-inline'">
<meta name="color-scheme" content="light dark">
<meta name="viewport" content="width=device-width, initial-scale=1">
<style>
:root { color-scheme: light dark; --text: #1f2328; --muted: #59636e; --back: #f6f7f9; --accent: #2f6fde; --on-accent: #fff; }
@media (prefers-color-scheme: dark) {
  :root { --text: #e6e8eb; --muted: #a4adb8; --back: #16181c; --accent: #5b92f0; --on-accent: #0b0d10; }
}
html, body { height: 100%; margin: 0; }
body { display: flex; align-items: center; justify-content: center; background: var(--back); color: var(--text);
       font: 15px/1.5 system-ui, -apple-system, "Segoe UI", Cantarell, sans-serif; text-align: center; }
main { max-width: 28em; padding: 2em; }
img { width: 64px; height: 64px; }
h1 { font-size: 1.4em; letter-spacing: 0.08em; margin: 0.4em 0 0.8em; }
p { margin: 0.5em 0; }
.reason, .note { color: var(--muted); }
a.button { display: inline-block; margin-top: 1.4em; padding: 0.55em 1.6em; border-radius: 6px; background: var(--accent);
           color: var(--on-accent); text-decoration: none; font-weight: 600; }
a.button:focus-visible { outline: 3px solid var(--text); outline-offset: 2px; }
</style>
)HTML";

// Escaping keeps an address inside its attribute but does not limit its scheme, so the address
// itself is tested as well.
bool retry_link_allowed(std::string_view address) { return opens_in_default_browser(address); }

}  // namespace

bool retries_by_itself(LoadFailure failure) { return row_of(failure).retries; }

// The reason "other" exists in the table, but that failure does not bring up the page.
bool shows_offline_page(LoadFailure failure) { return failure != LoadFailure::other; }

// The view points to a string literal, so it stays valid for the whole run.
std::string_view load_failure_reason(LoadFailure failure) { return row_of(failure).reason; }

// Works in one pass, so the ampersands it writes are not escaped again. Both quote characters are
// covered, which makes the result usable in quoted attributes as well as in text.
std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string offline_page_html(LoadFailure failure, const OfflinePageFacts& facts) {
  // Escaped once here; the later uses must not escape it again.
  const std::string name = escape_html(facts.product_name);
  const bool insecure = failure == LoadFailure::certificate_invalid;
  std::string html(kHead);
  html += "<title>" + name + "</title>\n</head>\n<body>\n<main>\n";
  // The data: form is the one image source the page's policy admits, and base64 has no character
  // that needs escaping in HTML.
  if (!facts.icon_png.empty()) html += "<img alt=\"\" src=\"data:image/png;base64," + base64(facts.icon_png) + "\">\n";
  html += "<h1>" + name + "</h1>\n";
  if (insecure)
    html += "<p class=\"headline\">" + name + " did not connect: the connection to the service is not secure.</p>\n";
  else
    html += "<p class=\"headline\">" + name + " cannot reach the service.</p>\n";
  html += "<p class=\"reason\">" + escape_html(load_failure_reason(failure)) + "</p>\n";
  if (retries_by_itself(failure)) html += "<p class=\"note\">" + name + " tries again by itself.</p>\n";
  // A refused address only leaves out the button; the rest of the page is still built. An "&"
  // between query parameters is escaped in the attribute and restored by the HTML parser.
  if (retry_link_allowed(facts.retry_address))
    html += "<a class=\"button\" href=\"" + escape_html(facts.retry_address) + "\">Try again</a>\n";
  html += "</main>\n</body>\n</html>\n";
  return html;
}

// Attempts count from zero. Attempt 2 waits 8 seconds; attempt 9 is cut to index 5 and waits 60.
std::chrono::seconds offline_retry_delay(unsigned attempt) {
  return std::chrono::seconds(kRetryDelays[std::min<std::size_t>(attempt, kRetryDelays.size() - 1)]);
}

// Each call moves the schedule on, so call it once per retry: the first calls return 2, 4 and 8
// seconds.
std::chrono::seconds OfflineRetrySchedule::next_delay() {
  const auto delay = offline_retry_delay(attempt_);
  ++attempt_;
  return delay;
}

}  // namespace mirvel::platform
