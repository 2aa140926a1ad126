// The main window as the desktop sees it, and the window requests: close
// requests, hiding, showing, minimizing and bringing it back in front.
#include <gtest/gtest.h>

#include "backend_harness.h"
#include "x11_observer.h"

namespace mirvel::platform::gtk::testing {
namespace {

constexpr const char* kBlankPage = "about:blank";

// The three requests run as one step on the loop and their results are dropped, so callers judge
// the outcome by what the X server reports afterwards. The same sequence serves a hidden window, a
// minimized one and one that merely lost the focus, so a request that does not apply to the
// current state has to be harmless.
void bring_back(BackendHarness& h) {
  // What the client's show_main_window does.
  h.on_loop([&] {
    (void)h.backend().show_window("main");
    (void)h.backend().unminimize_window("main");
    (void)h.backend().focus_window("main");
    return 0;
  });
}

TEST(GtkWindow, IsMappedActiveAndDescribedForTheWindowManager) {
  BackendHarness harness;
  harness.run([](BackendHarness& h) {
    ASSERT_TRUE(h.on_loop([&] { return h.backend().create_window(client_window_spec(kBlankPage)).ok(); }));
    X11Observer x;
    X11Observer::WindowId window = 0;
    // The assignment inside the condition keeps the id for the checks below, and the test against
    // 0 comes first so that no attributes are asked for before the window is found.
    eventually([&] { return (window = x.find_window("MIRVEL")) != 0 && x.mapped(window); });
    EXPECT_EQ(x.wm_class(window), (std::pair<std::string, std::string>{"mirvel", "mirvel"}));
    EXPECT_EQ(x.size(window), (std::pair{1280, 800}));
    EXPECT_EQ(x.minimum_size(window), (std::optional<std::pair<int, int>>{{900, 600}}));
    EXPECT_EQ(x.icon_size(window), (std::optional<std::pair<unsigned long, unsigned long>>{{16, 16}}));
    // Being mapped does not yet mean having the focus: the window manager activates the window in
    // a step of its own, hence the second wait.
    eventually([&] { return x.active_window() == window; });
  });
}

TEST(GtkWindow, VetoedCloseHidesAndBringingBackShowsItInFront) {
  BackendHarness harness;
  harness.run([](BackendHarness& h) {
    ASSERT_TRUE(h.on_loop([&] { return h.backend().create_window(client_window_spec(kBlankPage)).ok(); }));
    X11Observer x;
    X11Observer::WindowId window = 0;
    eventually([&] { return (window = x.find_window("MIRVEL")) != 0 && x.active_window() == window; });

    // The second round shows that a window brought back still answers a close by hiding. Both
    // rounds use the same window id, so a backend that destroyed and recreated the window would
    // fail here.
    for (int round = 0; round < 2; ++round) {
      x.request_close(window);
      h.next("window main CloseRequested");
      eventually([&] { return !x.mapped(window); });
      bring_back(h);
      eventually([&] { return x.mapped(window) && x.active_window() == window; });
    }
  });
}

TEST(GtkWindow, MinimizedWindowComesBackRestoredAndActive) {
  BackendHarness harness;
  harness.run([](BackendHarness& h) {
    ASSERT_TRUE(h.on_loop([&] { return h.backend().create_window(client_window_spec(kBlankPage)).ok(); }));
    X11Observer x;
    X11Observer::WindowId window = 0;
    eventually([&] { return (window = x.find_window("MIRVEL")) != 0 && x.active_window() == window; });

    x.iconify(window);
    h.next("window main Minimized");
    // Unmapping is taken as the sign that the minimizing is complete. Without this wait,
    // bring_back could run while the window is still on its way down.
    eventually([&] { return !x.mapped(window); });
    bring_back(h);
    h.next("window main Restored");
    eventually([&] { return x.mapped(window) && x.active_window() == window; });
    EXPECT_FALSE(x.has_net_state(window, "_NET_WM_STATE_HIDDEN"));

    // Minimized, then closed while minimized: it still comes back restored.
    x.iconify(window);
    h.next("window main Minimized");
    x.request_close(window);
    h.next("window main CloseRequested");
    // Two states have to be undone here, the minimizing and the hiding that answers the close.
    // Only the end state is checked on this path; no Restored event is awaited.
    bring_back(h);
    eventually([&] { return x.mapped(window) && x.active_window() == window; });
    EXPECT_FALSE(x.has_net_state(window, "_NET_WM_STATE_HIDDEN"));
  });
}

TEST(GtkWindow, FocusTakesTheWindowFromAnotherProgram) {
  BackendHarness harness;
  harness.run([](BackendHarness& h) {
    ASSERT_TRUE(h.on_loop([&] { return h.backend().create_window(client_window_spec(kBlankPage)).ok(); }));
    X11Observer x;
    X11Observer::WindowId window = 0;
    eventually([&] { return (window = x.find_window("MIRVEL")) != 0 && x.active_window() == window; });
    auto other = x.open_other_window("another program");
    // The activation is repeated on each try because the window manager may not manage the new
    // window yet when the first message arrives.
    eventually([&] {
      x.activate(other);
      return x.active_window() == other;
    });
    bring_back(h);
    eventually([&] { return x.active_window() == window; });
  });
}

TEST(GtkWindow, UnvetoedCloseDestroysTheWindowAndLaterRequestsFail) {
  BackendHarness harness;
  // Set before run, so that the close request below goes through instead of hiding the window.
  harness.veto_close = false;
  harness.run([](BackendHarness& h) {
    ASSERT_TRUE(h.on_loop([&] { return h.backend().create_window(client_window_spec(kBlankPage)).ok(); }));
    X11Observer x;
    X11Observer::WindowId window = 0;
    eventually([&] { return (window = x.find_window("MIRVEL")) != 0 && x.mapped(window); });
    x.request_close(window);
    h.next("window main CloseRequested");
    h.next("window main Destroyed");
    // The label is free again once GTK has finished the destruction.
    eventually([&] { return !h.on_loop([&] { return h.backend().show_window("main").ok(); }); });
    auto shown = h.on_loop([&] { return h.backend().show_window("main"); });
    ASSERT_FALSE(shown.ok());
    EXPECT_EQ(shown.error().message, "no window labelled \"main\"");
    EXPECT_FALSE(h.on_loop([&] { return h.backend().evaluate_script("main", "1").ok(); }));
  });
}

TEST(GtkWindow, CreationRefusesATakenLabelAndAMalformedIcon) {
  BackendHarness harness;
  harness.run([](BackendHarness& h) {
    auto bad_icon = client_window_spec(kBlankPage);
    // A 4 by 4 RGBA image needs 4 * 4 * 4 = 64 bytes, and this one has 10.
    bad_icon.icon = Image::from_owned(std::vector<std::uint8_t>(10), 4, 4);
    auto refused = h.on_loop([&] { return h.backend().create_window(bad_icon); });
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().message.find("not a valid RGBA image"), std::string::npos);

    // This also shows that the refused creation did not leave the label "main" taken.
    ASSERT_TRUE(h.on_loop([&] { return h.backend().create_window(client_window_spec(kBlankPage)).ok(); }));
    auto again = h.on_loop([&] { return h.backend().create_window(client_window_spec(kBlankPage)); });
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().message, "a window labelled \"main\" exists already");
    EXPECT_FALSE(h.on_loop([&] { return h.backend().focus_window("other").ok(); }));
  });
}

}  // namespace
}  // namespace mirvel::platform::gtk::testing
