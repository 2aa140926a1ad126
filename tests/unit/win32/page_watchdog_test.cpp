/*
 * Drives the timing and recovery rules of the page watchdog with made-up times, so no test sleeps
 * or reads a clock. A ScriptProbe is told of loads, answers and stops, and its step says at a
 * given time whether to wait, probe or recover. HangWatch judges a run of reports by their
 * spacing, frame_loss_needs_reload decides from the addresses of lost frames, and RebuildBackoff
 * hands out growing waits. Apart from the frame check these objects keep state between calls, so
 * the order of calls within a test matters.
 */
#include "platform/win32/page_watchdog.h"

#include <gtest/gtest.h>

namespace mirvel::platform::win32 {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Step = ScriptProbe::Step;
// The clock's epoch serves as the time of the load; only distances from it count.
const ScriptProbe::Clock::time_point kStart{};

struct ProbeCase {
  const char* what;
  // Each event at its time since the load: "step" asks what to do,
  // "answer" is the probe's answer; expected is what step said.
  struct Event {
    milliseconds at;
    // For an answer the loop calls answered() and moves on, so neither its time nor its expected
    // step is checked.
    bool answer;
    Step expected;
  };
  std::vector<Event> events;
};

TEST(ScriptProbe, ProbesEveryTenSecondsAndRecoversAfterHalfAMinuteUnanswered) {
  auto step = [](int ms, Step expected) { return ProbeCase::Event{milliseconds(ms), false, expected}; };
  auto answer = [](int ms) { return ProbeCase::Event{milliseconds(ms), true, Step::wait}; };
  const ProbeCase cases[] = {
      {"a page that answers is probed every 10 s and never recovered",
       {step(9999, Step::wait), step(10000, Step::probe), answer(10005), step(19999, Step::wait),
        step(20000, Step::probe), answer(20100), step(29999, Step::wait), step(30000, Step::probe)}},
      {"no answer within 5 s, then 30 s of that: recovered once",
       {step(10000, Step::probe), step(15000, Step::wait), step(44999, Step::wait), step(45000, Step::recover),
        step(100000, Step::wait)}},
      {"one probe at a time while it waits",
       {step(10000, Step::probe), step(20000, Step::wait), step(30000, Step::wait)}},
      {"a late answer: responsive again, the pace kept from the probe",
       {step(10000, Step::probe), step(40000, Step::wait), answer(44000), step(45000, Step::probe),
        step(79999, Step::wait), step(80000, Step::recover)}},
  };
  for (const auto& c : cases) {
    // A fresh probe for each case, so a probe left unanswered in one cannot delay the next.
    ScriptProbe probe;
    probe.loaded(kStart);
    for (const auto& event : c.events) {
      if (event.answer) {
        probe.answered();
        continue;
      }
      // Recovery is due 10 + 5 + 30 = 45 s after the load when the first probe gets no answer. In
      // the late-answer case the second probe goes out at 45 s, so its recovery is due at 45 + 35
      // = 80 s.
      EXPECT_EQ(probe.step(kStart + event.at), event.expected) << c.what << " at " << event.at.count() << " ms";
    }
  }
}

TEST(ScriptProbe, SaysWhenToLookAgainAndStopsWithTheDocument) {
  ScriptProbe probe({seconds(10), seconds(5), seconds(30)});
  EXPECT_FALSE(probe.next_step()) << "nothing before a load";
  EXPECT_EQ(probe.step(kStart), Step::wait);
  probe.loaded(kStart);
  EXPECT_EQ(probe.next_step(), kStart + seconds(10));
  EXPECT_EQ(probe.step(kStart + seconds(10)), Step::probe);
  // With a probe out, the next time of interest is the recovery, not another probe: 10 + 5 + 30 =
  // 45 s.
  EXPECT_EQ(probe.next_step(), kStart + seconds(45));
  // A load while a probe is out does not hide the hang.
  probe.loaded(kStart + seconds(20));
  EXPECT_EQ(probe.next_step(), kStart + seconds(45));
  probe.stopped();
  EXPECT_FALSE(probe.next_step());
  // 60 s is past the old deadline of 45 s, yet a stopped probe asks for nothing.
  EXPECT_EQ(probe.step(kStart + seconds(60)), Step::wait);
  probe.answered();  // an answer of the document that went
  probe.loaded(kStart + seconds(60));
  EXPECT_EQ(probe.next_step(), kStart + seconds(70));
}

TEST(ScriptProbe, TakesItsIntervalsAsParameters) {
  ScriptProbe probe({milliseconds(100), milliseconds(50), milliseconds(200)});
  probe.loaded(kStart);
  EXPECT_EQ(probe.step(kStart + milliseconds(100)), Step::probe);
  // The limits add up to 100 + 50 + 200 = 350 ms, so 349 ms is the last moment of waiting.
  EXPECT_EQ(probe.step(kStart + milliseconds(349)), Step::wait);
  EXPECT_EQ(probe.step(kStart + milliseconds(350)), Step::recover);
}

TEST(HangWatch, HalfAMinuteOfReportsWithoutAQuietGapIsAHang) {
  HangWatch watch;
  EXPECT_FALSE(watch.report(kStart));
  EXPECT_FALSE(watch.report(kStart + seconds(15)));
  EXPECT_TRUE(watch.report(kStart + seconds(30)));
  // A gap of 20 s starts the count afresh.
  EXPECT_FALSE(watch.report(kStart + seconds(60)));
  // This report comes 21 s after the one before, so the count starts here: 100 s is only 19 s into
  // it, and 111 s completes the 30 s.
  EXPECT_FALSE(watch.report(kStart + seconds(81)));
  EXPECT_FALSE(watch.report(kStart + seconds(100)));
  EXPECT_TRUE(watch.report(kStart + seconds(111)));
}

TEST(FrameLoss, ReloadsOnlyForTheServicesOwnDocumentOrWhenTheFramesAreUnknown) {
  const std::string service = "https://app.mirvel.io/";
  struct Case {
    const char* what;
    // No value means the frames are unknown and leads to a reload; an empty list means none were
    // named and does not.
    std::optional<std::vector<std::string>> frames;
    bool reload;
  };
  const Case cases[] = {
      {"the runtime does not say", std::nullopt, true},
      {"another site's frames", std::vector<std::string>{"https://ads.example/frame", "https://video.example/"}, false},
      {"the service's own frame among them",
       std::vector<std::string>{"https://ads.example/frame", "https://app.mirvel.io/call"}, true},
      {"a blank frame another site made", std::vector<std::string>{"about:blank", ""}, false},
      {"the same host on another port", std::vector<std::string>{"https://app.mirvel.io:8443/"}, false},
      {"no frames named", std::vector<std::string>{}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(frame_loss_needs_reload(c.frames, service), c.reload) << c.what;
}

TEST(RebuildBackoff, DoublesUpToAMinuteAndStartsAgainAfterAGoodLoad) {
  RebuildBackoff backoff;
  std::vector<long> waits;
  for (int i = 0; i < 8; ++i) waits.push_back(static_cast<long>(backoff.next().count()));
  // After 32 s a further doubling would give 64, which the cap holds at 60.
  EXPECT_EQ(waits, (std::vector<long>{1, 2, 4, 8, 16, 32, 60, 60}));
  backoff.reset();
  EXPECT_EQ(backoff.next(), seconds(1));
}

}  // namespace
}  // namespace mirvel::platform::win32
