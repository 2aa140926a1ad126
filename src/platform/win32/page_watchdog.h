// When a page that stopped answering, or whose web view could not be built
// again, gets another try. The engine reports an unresponsive page every few
// seconds for as long as it hangs; half a minute of that is a hang to reload
// from, not a slow script. A web view whose rebuild failed is tried again
// after 1, 2, 4 … 60 seconds, so the window is never left blank for good.
#pragma once

#include <chrono>
#include <optional>

namespace mirvel::platform::win32 {

class HangWatch {
 public:
  using Clock = std::chrono::steady_clock;
  // Reports for this long, with no quiet gap, make a hang.
  static constexpr Clock::duration kHangFor = std::chrono::seconds(30);
  // No report for this long: the page answered again in between.
  static constexpr Clock::duration kQuietGap = std::chrono::seconds(20);

  // One unresponsive report at now; true when the page has hung for
  // kHangFor (the watch then starts afresh).
  bool report(Clock::time_point now);
  // A new document: what was counted belonged to the old one.
  void reset();

 private:
  std::optional<Clock::time_point> first_, last_;
};

class RebuildBackoff {
 public:
  static constexpr std::chrono::seconds kFirst{1};
  static constexpr std::chrono::seconds kLongest{60};

  // The wait before the next try; each call doubles the following one.
  std::chrono::seconds next();
  // A rebuild got its page going: the next failure starts from kFirst.
  void reset() { next_ = kFirst; }

 private:
  std::chrono::seconds next_ = kFirst;
};

}  // namespace mirvel::platform::win32
