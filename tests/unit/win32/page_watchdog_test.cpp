#include "platform/win32/page_watchdog.h"

#include <gtest/gtest.h>

namespace mirvel::platform::win32 {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
const HangWatch::Clock::time_point kStart{};

TEST(HangWatch, HalfAMinuteOfReportsWithoutAQuietGapIsAHang) {
  HangWatch watch;
  EXPECT_FALSE(watch.report(kStart));
  EXPECT_FALSE(watch.report(kStart + seconds(15)));
  EXPECT_TRUE(watch.report(kStart + seconds(30)));
  // A gap of 20 s starts the count afresh.
  EXPECT_FALSE(watch.report(kStart + seconds(60)));
  EXPECT_FALSE(watch.report(kStart + seconds(81)));
  EXPECT_FALSE(watch.report(kStart + seconds(100)));
  EXPECT_TRUE(watch.report(kStart + seconds(111)));
}

TEST(FrameLoss, ReloadsOnlyForTheServicesOwnDocumentOrWhenTheFramesAreUnknown) {
  const std::string service = "https://app.mirvel.io/";
  struct Case {
    const char* what;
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
  EXPECT_EQ(waits, (std::vector<long>{1, 2, 4, 8, 16, 32, 60, 60}));
  backoff.reset();
  EXPECT_EQ(backoff.next(), seconds(1));
}

}  // namespace
}  // namespace mirvel::platform::win32
