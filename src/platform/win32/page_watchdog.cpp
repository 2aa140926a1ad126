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

void ScriptProbe::loaded(Clock::time_point now) {
  // A probe still out keeps counting: a hung page completes no load.
  if (running_) return;
  running_ = true;
  sent_.reset();
  next_probe_ = now + timing_.every;
}

void ScriptProbe::stopped() {
  running_ = false;
  sent_.reset();
}

void ScriptProbe::answered() {
  if (!running_ || !sent_) return;
  next_probe_ = *sent_ + timing_.every;
  sent_.reset();
}

ScriptProbe::Step ScriptProbe::step(Clock::time_point now) {
  if (!running_) return Step::wait;
  if (sent_) {
    // Unresponsive from the deadline on; recovered from once that lasted.
    if (now < *sent_ + timing_.deadline + timing_.hang_for) return Step::wait;
    stopped();
    return Step::recover;
  }
  if (now < next_probe_) return Step::wait;
  // One probe at a time: a busy renderer answers them in turn anyway.
  sent_ = now;
  return Step::probe;
}

std::optional<ScriptProbe::Clock::time_point> ScriptProbe::next_step() const {
  if (!running_) return std::nullopt;
  if (sent_) return *sent_ + timing_.deadline + timing_.hang_for;
  return next_probe_;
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
