// The GTK backend's loop: posted work from any thread, the loop thread,
// quitting with a code, and the kernel random source.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <thread>
#include <vector>

#include "backend_harness.h"

namespace mirvel::platform::gtk::testing {
namespace {

TEST(GtkEventLoop, PostedWorkRunsOnTheLoopThreadInPostingOrder) {
  BackendHarness harness;
  std::vector<std::pair<int, int>> ran;  // (thread, sequence), touched on the loop thread only
  bool all_on_loop = true;
  int code = harness.run([&](BackendHarness& h) {
    EXPECT_FALSE(h.backend().on_loop_thread());
    auto poster = [&](int thread) {
      for (int i = 0; i < 300; ++i)
        EXPECT_TRUE(h.backend().post([&, thread, i] {
          all_on_loop = all_on_loop && h.backend().on_loop_thread();
          ran.emplace_back(thread, i);
        }));
    };
    std::thread first(poster, 0), second(poster, 1);
    first.join();
    second.join();
    // Runs after everything posted above.
    EXPECT_EQ(h.on_loop([&] { return ran.size(); }), 600u);
  });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(all_on_loop);
  for (int thread : {0, 1}) {
    std::vector<int> order;
    for (auto [t, i] : ran)
      if (t == thread) order.push_back(i);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end())) << "thread " << thread;
    EXPECT_EQ(order.size(), 300u);
  }
}

TEST(GtkEventLoop, ReadyComesBeforeWorkPostedAheadOfTheLoop) {
  BackendHarness harness;
  ASSERT_TRUE(harness.backend().post([&] { harness.record("early task"); }));
  harness.run([](BackendHarness& h) { h.next("early task"); });
  auto lines = harness.lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "ready");
  EXPECT_EQ(lines[1], "early task");
}

TEST(GtkEventLoop, QuitEndsTheLoopWithItsCodeAndRefusesLaterWork) {
  BackendHarness harness;
  std::atomic<bool> dropped_task_ran{false};
  std::atomic<bool> posted_after_quit{true};
  int code = harness.run([&](BackendHarness& h) {
    h.on_loop([&] {
      // Queued before the quit but not yet run: it never runs.
      h.backend().post([&] { dropped_task_ran = true; });
      h.backend().quit(7);
      h.backend().quit(9);  // only the first request counts
      posted_after_quit = h.backend().post([] {});
      return 0;
    });
  });
  EXPECT_EQ(code, 7);
  EXPECT_FALSE(dropped_task_ran);
  EXPECT_FALSE(posted_after_quit);
  EXPECT_FALSE(harness.backend().post([] {}));
}

TEST(GtkEventLoop, QuitFromAnotherThreadEndsTheLoop) {
  BackendHarness harness;
  int code = harness.run([](BackendHarness& h) { h.backend().quit(3); });
  EXPECT_EQ(code, 3);
}

TEST(GtkRandomSource, FillsLargeAndSmallBuffersWithFreshBytes) {
  BackendHarness harness;
  std::vector<std::uint8_t> large(1 << 20, 0);
  ASSERT_TRUE(harness.backend().fill_random(large));
  // A megabyte from a real source holds every byte value.
  std::array<bool, 256> seen{};
  for (auto byte : large) seen[byte] = true;
  EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](bool b) { return b; }));

  std::array<std::uint8_t, 16> first{}, second{};
  ASSERT_TRUE(harness.backend().fill_random(first));
  ASSERT_TRUE(harness.backend().fill_random(second));
  EXPECT_NE(first, second);
  EXPECT_TRUE(harness.backend().fill_random(std::span<std::uint8_t>()));
}

}  // namespace
}  // namespace mirvel::platform::gtk::testing
