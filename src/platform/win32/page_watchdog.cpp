#include "platform/win32/page_watchdog.h"

#include <algorithm>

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

std::chrono::seconds RebuildBackoff::next() {
  auto wait = next_;
  next_ = std::min(next_ * 2, kLongest);
  return wait;
}

}  // namespace mirvel::platform::win32
