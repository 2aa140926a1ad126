/*
 * Checks how the client reacts to window events, tray menu selections, the global shortcut and a
 * second start. Most tests run the whole client on a HeadlessBackend, deliver events from steps on
 * its loop, and compare the window requests the handlers made, in order. A few call a handler
 * directly, without a running client, to reach states a normal start does not give.
 */
#include "main/handlers.h"

#include "client_harness.h"
#include "extensions/global_shortcut/global_shortcut_extension.h"

namespace mirvel {
namespace {

using platform::HeadlessBackend;
using platform::KeyState;
using testing::run_client_with;
using testing::window_requests;

// In decimal 34078756, the id that the startup tests expect in the hotkey.register entry.
constexpr std::uint32_t kBuiltinId = 0x2080024;

// Runs the client, performs `steps` on the loop, then ends it.
std::vector<std::string> requests_after(HeadlessBackend& backend, const std::function<void()>& steps) {
  // The steps must run inside the loop, after setup has created the window and registered the
  // shortcut. Capturing by reference is fine, since run_client_with returns only when the loop has
  // ended.
  run_client_with(backend, [&] {
    steps();
    backend.quit(0);
  });
  return window_requests(backend);
}

TEST(Handlers, CloseRequestHidesAndVetoes) {
  HeadlessBackend backend;
  bool vetoed = false;
  auto requests = requests_after(backend, [&] { vetoed = backend.deliver_close_request("main"); });
  EXPECT_TRUE(vetoed);
  EXPECT_EQ(requests, (std::vector<std::string>{"window.hide main"}));
  // Asserted first, because the next line dereferences the optional.
  ASSERT_TRUE(backend.window("main").has_value());
  EXPECT_FALSE(backend.window("main")->visible);
}

TEST(Handlers, CloseRequestOnAnyLabelHidesThatWindow) {
  HeadlessBackend backend;
  // Declared outside the posted step because the handler sets vetoed on it and the test reads that
  // after the loop ends.
  platform::WindowEvent event{platform::WindowEventKind::CloseRequested};
  (void)backend.post([&] {
    app::handle_window_event(shell::Window(backend, "other"), event);
    backend.quit(0);
  });
  // Runs the bare loop with no client set up, so no window named other exists; the hide request is
  // logged all the same.
  backend.run({});
  EXPECT_TRUE(event.vetoed);  // even though hiding an unknown window failed
  EXPECT_EQ(backend.requests(), (std::vector<std::string>{"window.hide other", "quit 0"}));
}

TEST(Handlers, OtherWindowEventsAreIgnored) {
  HeadlessBackend backend;
  using Kind = platform::WindowEventKind;
  // Only the first element names its type, which fixes the element type of the list for the braced
  // ones after it. The loop copies each event because the handler takes one it can change.
  for (platform::WindowEvent event : {platform::WindowEvent{Kind::Minimized},
                                      {Kind::Focused},
                                      {Kind::Resized, platform::PhysicalSize{900, 600}},
                                      {Kind::Moved, platform::PhysicalPosition{5, 5}},
                                      {Kind::ThemeChanged, platform::Theme::Dark},
                                      {Kind::FileDropped, platform::FileDrag{{"/tmp/a"}, {1, 1}}},
                                      {Kind::FileDragLeft},
                                      {Kind::WebviewCreated, platform::WebviewCreation{"main"}},
                                      {Kind::Destroyed}}) {
    app::handle_window_event(shell::Window(backend, "main"), event);
    EXPECT_FALSE(event.vetoed);
  }
  EXPECT_TRUE(backend.requests().empty());
}

TEST(Handlers, ShowMainWindowSendsShowUnminimizeFocusInOrder) {
  HeadlessBackend backend;
  auto requests = requests_after(backend, [&] {
    // This plays the user minimizing the window, so it adds no entry to the expected requests; the
    // close after it accounts for the hide.
    backend.deliver_minimize("main");
    (void)backend.deliver_close_request("main");
    backend.deliver_menu_selection("open");
  });
  EXPECT_EQ(requests, (std::vector<std::string>{"window.hide main", "window.show main", "window.unminimize main",
                                                "window.focus main"}));
  auto main = backend.window("main");
  ASSERT_TRUE(main.has_value());
  EXPECT_TRUE(main->visible);
  EXPECT_FALSE(main->minimized);
  EXPECT_EQ(backend.active_window(), "main");
}

TEST(Handlers, ShowMainWindowWithoutMainDoesNothing) {
  // Built but not run: no window has been created yet.
  HeadlessBackend backend;
  auto builder = app::assemble_application(backend);
  ASSERT_TRUE(builder.ok());
  auto context = app::build_app_context();
  ASSERT_TRUE(context.ok());
  // The context is moved into the shared pointer here, so it must not be used afterwards.
  auto built = builder->build(std::make_shared<shell::AppContext>(std::move(context).value()));
  ASSERT_TRUE(built.ok());
  app::show_main_window((*built)->handle());
  EXPECT_TRUE(window_requests(backend).empty());
}

TEST(Handlers, MenuIdsAreExactAndCaseSensitive) {
  struct Case {
    const char* id;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"open", {"window.show main", "window.unminimize main", "window.focus main"}},
      {"Open", {}},
      {"OPEN", {}},
      {"open ", {}},
      {"Quit", {}},
      {"", {}},
      {"close", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    HeadlessBackend backend;
    auto run = run_client_with(backend, [&] {
      backend.deliver_menu_selection(c.id);
      // 7 is neither the 0 of a selected quit nor the 101 of a fatal start, so the exit code tells
      // which path ended the run.
      backend.quit(7);
    });
    EXPECT_EQ(run.exit_code, 7);  // no id but "quit" ends the process
    EXPECT_EQ(window_requests(backend), c.expected);
  }
}

TEST(Handlers, QuitFromAnyMenuEndsWithZero) {
  // Menu selections are delivered application-wide, not per menu: the tray's
  // handler acts on "quit" whichever menu it came from.
  HeadlessBackend backend;
  // The steps never call backend.quit themselves, so the exit code comes from the menu handler.
  // The window is hidden and minimized first to show that quitting does not depend on its state.
  auto run = run_client_with(backend, [&] {
    backend.deliver_close_request("main");
    backend.deliver_minimize("main");
    backend.deliver_menu_selection("quit");
  });
  EXPECT_EQ(run.exit_code, 0);
}

TEST(Handlers, ShortcutPressShowsAndReleaseDoesNothing) {
  HeadlessBackend backend;
  auto requests = requests_after(backend, [&] {
    (void)backend.deliver_close_request("main");
    backend.deliver_hotkey(kBuiltinId, KeyState::Pressed);
    backend.deliver_hotkey(kBuiltinId, KeyState::Released);
    backend.deliver_hotkey(kBuiltinId + 1, KeyState::Pressed);  // not registered
  });
  EXPECT_EQ(requests, (std::vector<std::string>{"window.hide main", "window.show main", "window.unminimize main",
                                                "window.focus main"}));
  EXPECT_EQ(backend.active_window(), "main");
}

TEST(Handlers, ShortcutWorksAgainAndAgain) {
  HeadlessBackend backend;
  auto requests = requests_after(backend, [&] {
    for (int i = 0; i < 3; ++i) {
      (void)backend.deliver_close_request("main");
      backend.deliver_hotkey(kBuiltinId, KeyState::Pressed);
      backend.deliver_hotkey(kBuiltinId, KeyState::Released);
    }
  });
  // One focus per press: if releases acted too, the count would be 6.
  EXPECT_EQ(std::count(requests.begin(), requests.end(), "window.focus main"), 3);
  EXPECT_TRUE(backend.window("main")->visible);
}

TEST(Handlers, AnotherStartBringsTheWindowForwardAndOpensItsCheckedLink) {
  struct Case {
    const char* name;
    const char* link;  // none when null
    bool background;
    std::vector<std::string> requests;  // after the window was closed
    std::vector<std::string> navigated;
    bool refusal_said;
  };
  // The service address ends in a slash, so the expected addresses are made by plain appending.
  const std::string service(config::compiled_service_url());
  const std::vector<std::string> brought_forward = {"window.show main", "window.unminimize main", "window.focus main"};
  auto after_navigation = brought_forward;
  // Navigation is requested before the window is shown, so the list starts with it.
  after_navigation.insert(after_navigation.begin(), "window.navigate main");
  // A link outweighs the background flag: background alone leaves the window hidden, while
  // background with a link navigates and brings it forward.
  const std::vector<Case> cases = {
      {"plain start", nullptr, false, brought_forward, {}, false},
      {"link", "mirvel://meet/abc?x=1", false, after_navigation, {service + "meet/abc?x=1"}, false},
      {"background start", nullptr, true, {}, {}, false},
      {"background start with a link", "mirvel:meet/abc", true, after_navigation, {service + "meet/abc"}, false},
      // Whatever sent it, a link that a start would refuse changes nothing here.
      {"refused link", "https://evil.example/meet", false, {}, {}, true},
      {"link leaving the root", "mirvel:meet/../../x", false, {}, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HeadlessBackend backend;
    std::vector<std::string> requests;
    std::string refusal;  // what the one that asked is answered
    auto run = run_client_with(backend, [&] {
      (void)backend.deliver_close_request("main");
      platform::InstanceRequest request;
      // Left unset when the case has none, which is how a plain start differs from one with a
      // link.
      if (c.link) request.link = c.link;
      request.background = c.background;
      // The activation is answered directly, so a refusal can be compared below with the line the
      // client wrote to stderr.
      const auto answer = backend.deliver_activation(request);
      if (!answer.ok()) refusal = answer.error().message;
      requests = window_requests(backend);
      backend.quit(0);
    });
    requests.erase(requests.begin());  // the close's hide
    EXPECT_EQ(requests, c.requests);
    std::vector<std::string> navigated;
    for (const auto& [label, url] : backend.navigations()) navigated.push_back(url);
    EXPECT_EQ(navigated, c.navigated);
    // A find result of 0 means that stderr starts with this text, not merely that it contains it.
    EXPECT_EQ(run.stderr_text.find("MIRVEL: refused the link from another start: ") == 0, c.refusal_said)
        << run.stderr_text;
    // Refused, the one that asked is told the reason the line gives.
    EXPECT_EQ(!refusal.empty(), c.refusal_said);
    if (c.refusal_said) {
      EXPECT_EQ(run.stderr_text, "MIRVEL: refused the link from another start: " + refusal + "\n");
    }
    // The close hid the window, so it is visible again exactly when the case expected requests. A
    // refused link therefore leaves it hidden, as a background start does.
    EXPECT_EQ(backend.window("main")->visible, !c.requests.empty());
  }
}

}  // namespace
}  // namespace mirvel
