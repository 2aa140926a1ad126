// The client's own page for a main window whose service cannot be reached,
// and when to try again, on every desktop. Pure: each backend maps its
// engine's error to a LoadFailure and shows the HTML; the text and the
// back-off are the same everywhere and tested without an engine.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace mirvel::platform {

enum class LoadFailure {
  name_not_resolved,    // the service's name did not resolve
  connection_refused,   // nothing listens at the service's address
  connection_reset,     // the connection was closed or reset midway
  timed_out,            // no answer in time
  no_route,             // no network, or no way to the service's host
  certificate_invalid,  // the service's TLS certificate did not check out
  other,                // not a failure the offline page covers
};

// The network kinds, which go away by themselves when the network does:
// these are retried without the user.
bool retries_by_itself(LoadFailure failure);

// Whether the client's page replaces the engine's for this failure: the
// network kinds and an invalid certificate.
bool shows_offline_page(LoadFailure failure);

// The reason in plain words, one sentence.
std::string_view load_failure_reason(LoadFailure failure);

struct OfflinePageFacts {
  std::string_view product_name;           // "MIRVEL"
  std::span<const std::uint8_t> icon_png;  // shown as a data: image; empty shows none
  std::string_view retry_address;          // what "Try again" loads: the address that failed
};

// A complete HTML document, with no script (its policy allows none), that
// follows the system's light or dark look. "Try again" is a plain link to
// retry_address, so it loads that address as any navigation does (the
// certificate is checked again); it is left out unless retry_address is an
// http or https address. Outside text is HTML-escaped.
std::string offline_page_html(LoadFailure failure, const OfflinePageFacts& facts);

// The application icon's 64 px PNG, compiled in.
std::span<const std::uint8_t> offline_page_icon_png();

// How long to wait before automatic retry number `attempt` (0-based):
// 2, 4, 8, 16, 32 seconds, then 60 seconds for every later one.
std::chrono::seconds offline_retry_delay(unsigned attempt);

// The back-off of one window's automatic retries.
class OfflineRetrySchedule {
 public:
  // The delay before the next automatic retry; counts that retry.
  std::chrono::seconds next_delay();
  // A page of the service loaded: the next failure starts from 2 s again.
  void reset() { attempt_ = 0; }
  unsigned attempts() const { return attempt_; }

 private:
  unsigned attempt_ = 0;
};

// "&", "<", ">", '"' and "'" as character references, safe in text and in
// quoted attribute values.
std::string escape_html(std::string_view text);

}  // namespace mirvel::platform
