// When a page that stopped answering, lost a frame, or whose web view could
// not be built again, gets another try. The engine reports an unresponsive
// page every few seconds for as long as it hangs, but only while it can be
// seen; half a minute of that is a hang to reload from, not a slow script.
// The client's own script probe finds a hang of a hidden page too. A web view
// whose rebuild failed is tried again after 1, 2, 4 … 60 seconds, so the
// window is never left blank for good. Pure, so it is tested without Wine.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The page's own answer to a trivial script, for the hangs the engine does
// not report (a hidden page is never reported unresponsive). While a page is
// loaded one probe goes out every `every`; a probe without an answer within
// `deadline` makes the page unresponsive, and `hang_for` of that is a hang to
// recover from by building the web view again.
class ScriptProbe {
 public:
  using Clock = std::chrono::steady_clock;
  struct Timing {
    Clock::duration every = std::chrono::seconds(10);
    Clock::duration deadline = std::chrono::seconds(5);
    Clock::duration hang_for = std::chrono::seconds(30);
  };
  enum class Step {
    wait,     // nothing to do now
    probe,    // send a probe now, and tell answered() when it answers
    recover,  // the page hung: probing stops until the next load
  };

  ScriptProbe() = default;
  explicit ScriptProbe(Timing timing) : timing_(timing) {}

  // A document loaded with success: the first probe goes out after `every`.
  void loaded(Clock::time_point now);
  // The document or its view went: nothing goes out until the next load.
  void stopped();
  // The probe that went out answered (late or not).
  void answered();
  Step step(Clock::time_point now);
  // When step has something to do next; none while stopped.
  std::optional<Clock::time_point> next_step() const;

 private:
  Timing timing_;
  bool running_ = false;
  Clock::time_point next_probe_{};
  std::optional<Clock::time_point> sent_;
};

// A subframe's renderer ended. The top-level document stays, so the page is
// reloaded only when the service's own document was among the frames lost,
// or when the runtime does not say which frames they were (none given).
bool frame_loss_needs_reload(const std::optional<std::vector<std::string>>& failed_frame_sources,
                             std::string_view service_url);

class RebuildBackoff {
 public:
  static constexpr std::chrono::seconds kFirst{1};
  static constexpr std::chrono::seconds kLongest{60};

  // The wait before the next try; each call doubles the following one.
  std::chrono::seconds next();
  // A page loaded well: the next failure starts from kFirst.
  void reset() { next_ = kFirst; }

 private:
  std::chrono::seconds next_ = kFirst;
};

}  // namespace mirvel::platform::win32
