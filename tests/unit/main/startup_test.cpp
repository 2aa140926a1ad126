/*
 * Checks the client's start from command line to tray: the order of the steps, what the window and
 * tray are built from, and how each failure ends. Most tests arrange the HeadlessBackend first,
 * run the client, then read the backend's request log, windows and trays along with the exit code
 * and stderr. A fatal failure ends with 101, a usage error with 2, and a start handed to a running
 * instance with 0.
 */
#include <algorithm>

#include "client_harness.h"
#include "shell/app_context.h"

namespace mirvel {
namespace {

using platform::HeadlessBackend;
using testing::run_client_with;

// Index of the first matching entry, or -1 when there is none. As -1 sorts before every real
// index, a comparison of two positions needs a separate check that the earlier entry exists.
std::ptrdiff_t position(const std::vector<std::string>& log, const std::string& entry) {
  auto found = std::find(log.begin(), log.end(), entry);
  return found == log.end() ? -1 : found - log.begin();
}

TEST(Startup, AssemblesNotificationThenGlobalShortcut) {
  HeadlessBackend backend;
  auto builder = app::assemble_application(backend);
  ASSERT_TRUE(builder.ok());
  ASSERT_EQ(builder->extensions().size(), 2u);
  EXPECT_EQ(builder->extensions()[0]->name(), "notification");
  EXPECT_EQ(builder->extensions()[1]->name(), "global-shortcut");
  EXPECT_EQ(builder->invoke_key().size(), 20u);
}

TEST(Startup, FacilityThenWindowThenShortcutThenTray) {
  HeadlessBackend backend;
  auto run = run_client_with(backend, [&] { backend.quit(0); });
  EXPECT_EQ(run.exit_code, 0);
  auto log = backend.requests();
  auto facility = position(log, "hotkey.init");
  auto window = position(log, "window.create main");
  // The number is 0x2080024, the shortcut id that the handler tests deliver.
  auto shortcut = position(log, "hotkey.register 34078756");
  auto tray = position(log, "tray.create");
  // With the first position known to be at least 0, the chain of comparisons below also proves
  // that the other three entries exist.
  ASSERT_GE(facility, 0);
  EXPECT_LT(facility, window);
  EXPECT_LT(window, shortcut);
  EXPECT_LT(shortcut, tray);
  EXPECT_EQ(run.stderr_text, "");
}

TEST(Startup, MainWindowFromTheConfiguration) {
  HeadlessBackend backend;
  run_client_with(backend, [&] { backend.quit(0); });
  auto main = backend.window("main");
  ASSERT_TRUE(main.has_value());
  // Refers into the local optional, so main has to stay alive while the definition is read.
  const auto& definition = main->definition;
  EXPECT_EQ(definition.title, "MIRVEL");
  EXPECT_EQ(definition.inner_width, 1280.0);
  EXPECT_EQ(definition.inner_height, 800.0);
  EXPECT_EQ(definition.min_width, 900.0);
  EXPECT_EQ(definition.min_height, 600.0);
  EXPECT_FALSE(definition.max_width.has_value());
  EXPECT_TRUE(definition.resizable);
  EXPECT_TRUE(definition.visible);
  EXPECT_TRUE(definition.focused);
  EXPECT_FALSE(definition.centered);
  ASSERT_TRUE(definition.icon.has_value());
  EXPECT_EQ(definition.icon->width(), 32u);
  EXPECT_TRUE(definition.icon->refers_to_constant());
  EXPECT_FALSE(definition.document_start_scripts.empty());
}

TEST(Startup, TrayFromTheSetupHook) {
  HeadlessBackend backend;
  run_client_with(backend, [&] { backend.quit(0); });
  // quit() from a test skips the shell's clean-up, so the tray is still listed.
  auto trays = backend.trays();
  ASSERT_EQ(trays.size(), 1u);
  EXPECT_EQ(trays[0].tooltip, "MIRVEL");
  ASSERT_EQ(trays[0].menu.size(), 2u);
  EXPECT_EQ(trays[0].menu[0].id, "open");
  EXPECT_EQ(trays[0].menu[0].text, "Open MIRVEL");
  EXPECT_EQ(trays[0].menu[1].id, "quit");
  EXPECT_EQ(trays[0].menu[1].text, "Quit");
  EXPECT_TRUE(trays[0].menu[0].enabled && trays[0].menu[1].enabled);
  EXPECT_TRUE(trays[0].menu_on_left_click);
  // The tray's copy shares the compiled-in pixels of the default window icon.
  auto main = backend.window("main");
  ASSERT_TRUE(main && main->definition.icon);
  // Equal data pointers show that both icons use the same pixel storage, not merely equal pixels.
  EXPECT_EQ(trays[0].icon.rgba().data(), main->definition.icon->rgba().data());
}

TEST(Startup, QuitEndsWithZeroAndRemovesTheTray) {
  HeadlessBackend backend;
  // Quitting through the menu goes through the shell's own exit path, which removes the tray;
  // calling backend.quit from the step would skip that.
  auto run = run_client_with(backend, [&] { backend.deliver_menu_selection("quit"); });
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(backend.trays().empty());
  auto log = backend.requests();
  // The empty tray list above shows that the removal happened; this adds that it came before the
  // loop was told to quit.
  EXPECT_LT(position(log, "tray.remove_all"), position(log, "quit 0"));
}

// One way for the start to fail: arrange prepares the backend before the run, expected_stderr is
// the start of the message, and window_created says whether the failure comes after the main
// window was made.
struct FatalCase {
  const char* name;
  std::function<void(HeadlessBackend&)> arrange;
  std::string expected_stderr;
  bool window_created;
};

TEST(Startup, FatalFailuresEndWith101AndTheirMessage) {
  // The rows follow from the start order of facility, window, shortcut, tray. A shortcut or tray
  // failure leaves a window behind, while a window or facility failure does not. Only failures
  // inside the setup hook mention it in their message.
  const std::vector<FatalCase> cases = {
      {"shortcut taken",
       [](HeadlessBackend& b) { b.occupy_hotkey(platform::kModControl | platform::kModShift, "KeyR"); },
       "Failed to setup app: error encountered during setup hook: HotKey already registered: ", true},
      {"shortcut refused otherwise", [](HeadlessBackend& b) { b.fail_hotkey_registration("no display grab"); },
       "Failed to setup app: error encountered during setup hook: Unable to register hotkey: no display grab", true},
      {"tray refused", [](HeadlessBackend& b) { b.fail_tray_creation("no notification area"); },
       "Failed to setup app: error encountered during setup hook: no notification area", true},
      {"window refused", [](HeadlessBackend& b) { b.fail_window_creation("no web view runtime"); },
       "Failed to setup app: no web view runtime", false},
      {"facility refused", [](HeadlessBackend& b) { b.fail_hotkey_facility("cannot open display"); },
       "error while running MIRVEL: cannot open display", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HeadlessBackend backend;
    c.arrange(backend);
    bool steps_ran = false;
    auto run = run_client_with(backend, [&] { steps_ran = true; });
    EXPECT_EQ(run.exit_code, 101);
    EXPECT_EQ(run.stderr_text.rfind(c.expected_stderr, 0), 0u) << run.stderr_text;
    // Exactly one newline means the failure is reported once, on a single line.
    EXPECT_EQ(std::count(run.stderr_text.begin(), run.stderr_text.end(), '\n'), 1);
    // The steps were queued before the run, yet a failed start must end before the loop gets to
    // them.
    EXPECT_FALSE(steps_ran);
    EXPECT_EQ(backend.window("main").has_value(), c.window_created);
    auto log = backend.requests();
    // A refused tray is still logged as requested, and the other failures stop before that point.
    // The name is compared as a std::string because comparing two char pointers would compare
    // addresses.
    EXPECT_EQ(position(log, "tray.create") >= 0, c.name == std::string("tray refused"));
    EXPECT_TRUE(backend.trays().empty());
    // The same text, for a user who started the client without a terminal.
    const auto shown = backend.startup_errors();
    ASSERT_EQ(shown.size(), 1u);
    // The text shown to the user is the stderr line without its newline.
    EXPECT_EQ(shown[0] + "\n", run.stderr_text);
  }
}

TEST(Startup, ContextFailureIsOneLineAnd101) {
  HeadlessBackend backend;
  auto run = run_client_with(backend, nullptr, [] { return Result<shell::AppContext>(make_error("bad version")); });
  EXPECT_EQ(run.exit_code, 101);
  EXPECT_EQ(run.stderr_text, "failed to create the application context: bad version\n");
  // The instance claim comes before the context is built, so it is the one request logged when the
  // context fails.
  EXPECT_EQ(backend.requests(), std::vector<std::string>{"instance.claim"});
}

TEST(Startup, RandomSourceFailureIsFatal) {
  HeadlessBackend backend;
  backend.fail_random_source();
  // No steps are queued, and none are needed to end the run, because the start itself fails.
  auto run = run_client_with(backend, nullptr);
  EXPECT_EQ(run.exit_code, 101);
  EXPECT_EQ(run.stderr_text.rfind("error while running MIRVEL: ", 0), 0u);
}

TEST(Startup, ContextIsBuiltOnItsOwnBigThread) {
  std::size_t stack_probe = 0;
  auto made = shell::create_context_on_dedicated_thread([&]() -> Result<shell::AppContext> {
    // Needs more than a default 1 MiB stack would comfortably give.
    volatile char big[4 * 1024 * 1024];
    // Writing to both ends of a volatile array keeps the compiler from dropping it, so the 4 MiB
    // of stack are really used.
    big[0] = 1;
    big[sizeof(big) - 1] = 2;
    stack_probe = sizeof(big);
    return app::build_app_context();
  });
  ASSERT_TRUE(made.ok()) << made.error().message;
  // Shows that the factory ran to its end; the probe would still be 0 if it had not been called.
  EXPECT_EQ(stack_probe, 4u * 1024 * 1024);
  EXPECT_EQ((*made)->config.product_name, "MIRVEL");
}

TEST(Startup, ThreadThatCannotStartReportsTheSystemError) {
  // The cast gives the largest size_t, a stack size no system can provide. The message still says
  // 8MiB, as that part of the text does not follow the requested size.
  auto made = shell::create_context_on_dedicated_thread(app::build_app_context, static_cast<std::size_t>(-1));
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(made.error().message.rfind("unable to create thread with 8MiB stack: ", 0), 0u);
  // Something must follow the prefix, namely the system's reason, whose wording differs between
  // platforms and is not pinned.
  EXPECT_GT(made.error().message.size(), std::string("unable to create thread with 8MiB stack: ").size());
}

TEST(Launch, ALinkOpensInsteadOfTheStartAddressAndBackgroundStartsHidden) {
  struct Case {
    std::vector<std::string> arguments;
    std::string start_url;
    bool visible;
  };
  const std::string service(config::compiled_service_url());
  const std::vector<Case> cases = {
      {{}, service, true},
      {{"mirvel://meet/abc?x=1"}, service + "meet/abc?x=1", true},
      {{"--background"}, service, false},
      {{"--background", "mirvel:meet/abc"}, service + "meet/abc", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    HeadlessBackend backend;
    auto run = run_client_with(
        backend, [&] { backend.quit(0); }, app::build_app_context, c.arguments);
    EXPECT_EQ(run.exit_code, 0);
    auto main = backend.window("main");
    ASSERT_TRUE(main);
    // At a first start the link replaces the window's start address, where a link from another
    // start makes the open window navigate.
    EXPECT_EQ(main->definition.start_url, c.start_url);
    EXPECT_EQ(main->visible, c.visible);
    // A window that starts hidden must not ask for focus either.
    EXPECT_EQ(main->definition.focused, c.visible);
    // Hidden or not, the tray and the shortcut are there to bring it back.
    EXPECT_EQ(backend.trays().size(), 1u);
    EXPECT_EQ(backend.registered_hotkeys().size(), 1u);
    ASSERT_TRUE(backend.claimed_with());
    // The instance claim carries the background flag too, so a running instance can learn of it;
    // here visible is false exactly when --background was given.
    EXPECT_EQ(backend.claimed_with()->background, c.visible == false);
  }
}

TEST(Launch, UsageErrorsEndWith2BeforeAnythingStarts) {
  // An unknown option, two links, a link with another scheme, and a link that climbs out of the
  // service root.
  const std::vector<std::vector<std::string>> cases = {
      {"--bakground"}, {"mirvel:a", "mirvel:b"}, {"https://evil.example/meet"}, {"mirvel:../etc"}};
  for (const auto& arguments : cases) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    HeadlessBackend backend;
    auto run = run_client_with(backend, nullptr, app::build_app_context, arguments);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.stderr_text.rfind("MIRVEL: ", 0), 0u) << run.stderr_text;
    // Not even the running instance hears of it; the user still sees why.
    EXPECT_TRUE(backend.requests().empty());
    // Compares against stderr without its final newline; inner line breaks, such as the one before
    // the usage text, stay.
    EXPECT_EQ(backend.startup_errors(), std::vector<std::string>{run.stderr_text.substr(0, run.stderr_text.size() - 1)});
  }
}

TEST(Launch, ASecondStartHandsOverAndEndsWithZero) {
  HeadlessBackend backend;
  // Sets the backend's answer before the run, since the claim is made during the start.
  backend.answer_instance_claim({platform::InstanceRole::HandedOver, ""});
  auto run = run_client_with(backend, nullptr, app::build_app_context, {"mirvel:meet/abc"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.stderr_text, "");
  // Nothing but the claim is requested, so no window, shortcut or tray is made by the start that
  // hands over.
  EXPECT_EQ(backend.requests(), std::vector<std::string>{"instance.claim"});
  ASSERT_TRUE(backend.claimed_with());
  // The link is handed over as typed, not as the resolved https address.
  EXPECT_EQ(backend.claimed_with()->link, "mirvel:meet/abc");
}

// Failing to reach the other instance only prints a line and the start goes on. Here the occupied
// shortcut then makes it fatal, so stderr holds both messages in that order and the exit code is
// 101.
TEST(Launch, AnUnreachableInstanceIsNamedAndTheShortcutDecides) {
  HeadlessBackend backend;
  backend.answer_instance_claim({platform::InstanceRole::Unreachable, "no answer in 5 seconds"});
  backend.occupy_hotkey(platform::kModControl | platform::kModShift, "KeyR");
  auto run = run_client_with(backend, nullptr);
  EXPECT_EQ(run.exit_code, 101);
  EXPECT_EQ(
      run.stderr_text.rfind("MIRVEL: another instance runs but could not be reached: no answer in 5 seconds\n"
                            "Failed to setup app: error encountered during setup hook: HotKey already registered: ",
                            0),
      0u)
      << run.stderr_text;
}

}  // namespace
}  // namespace mirvel
