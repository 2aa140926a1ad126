#include "platform/win32/page_watchdog.h"

#include <algorithm>

#include "platform/page_rules.h"

namespace mirvel::platform::win32 {

bool HangWatch::report(Clock::time_point now) {
  if (!first_ || !last_ || now - *last_ > kQuietGap) first_ = now;
  last_ = now;
  if (now - *first_ < kHangFor) return false;
  reset();
  return true;
}

void HangWatch::reset() {
  first_.reset();
  last_.reset();
}

bool frame_loss_needs_reload(const std::optional<std::vector<std::string>>& failed_frame_sources,
                             std::string_view service_url) {
  if (!failed_frame_sources) return true;
  // A blank frame lives in the process of the frame that made it, and the
  // service's page is in the main frame's: a blank one lost here was made by
  // another site's frame.
  for (const auto& source : *failed_frame_sources)
    if (same_origin(source, service_url)) return true;
  return false;
}

std::chrono::seconds RebuildBackoff::next() {
  auto wait = next_;
  next_ = std::min(next_ * 2, kLongest);
  return wait;
}

}  // namespace mirvel::platform::win32
