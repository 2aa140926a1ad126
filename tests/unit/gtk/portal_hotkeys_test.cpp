// System-wide shortcuts in a Wayland session: bound through the desktop
// portal (a stand-in on the private bus), with the X grabs as the fallback
// when the desktop offers or grants none, and one line on standard error
// saying that the shortcut then works only while the program has focus.
// GTK still runs on the test's X server; only the session kind differs.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "backend_harness.h"
#include "platform/gtk/gtk_backend.h"
#include "platform/gtk/instance_name.h"
#include "portal_standin.h"
#include "x11_observer.h"

namespace mirvel::platform::gtk::testing {
namespace {

constexpr std::uint32_t kControlShift = kModControl | kModShift;
const HotKey kShortcut{0x2080024, kControlShift, "KeyR"};
const HotKey kSentinel{0x90042, kModControl | kModAlt, "KeyK"};
const std::string kShortcutId = "shortcut-2080024";
const std::string kSentinelId = "shortcut-90042";
const std::string kNotice =
    "MIRVEL: the shortcut Control+Shift+R works only while MIRVEL has focus (the desktop did not grant a global "
    "shortcut)";

HotKeyResult register_key(BackendHarness& h, const HotKey& key) {
  return h.on_loop([&] { return h.backend().register_hotkey(key); });
}

// Both in one loop turn, so they reach the desktop as one set; registered
// one task at a time, the first may already be on its way alone.
void register_shortcut_and_sentinel(BackendHarness& h) {
  auto results = h.on_loop(
      [&] { return std::make_pair(h.backend().register_hotkey(kShortcut), h.backend().register_hotkey(kSentinel)); });
  ASSERT_EQ(results.first.status, HotKeyStatus::Ok);
  ASSERT_EQ(results.second.status, HotKeyStatus::Ok);
}

HotKeyResult unregister_key(BackendHarness& h, const HotKey& key) {
  return h.on_loop([&] { return h.backend().unregister_hotkey(key); });
}

void init_keys(BackendHarness& h) {
  ASSERT_TRUE(h.on_loop([&] { return h.backend().init_hotkeys(kTestHotKeyOwner).ok(); }));
}

// The shortcut events the portal's signals caused, up to a sentinel
// activation sent after them on the same connection.
std::vector<std::string> events_until_sentinel(BackendHarness& h, const PortalStandIn& portal,
                                               const std::string& session = "") {
  portal.emit("Activated", kSentinelId, session);
  portal.emit("Deactivated", kSentinelId, session);
  h.next(released(kSentinel));
  return hotkey_events_before_sentinel(h.lines(), kSentinel);
}

std::vector<std::string> bind_calls(const PortalStandIn& portal) {
  std::vector<std::string> binds;
  for (const auto& line : portal.calls())
    if (line.rfind("BindShortcuts", 0) == 0) binds.push_back(line);
  return binds;
}

std::string session_of(const std::string& bind_call) {
  // "BindShortcuts <session> <shortcut> ..."
  const auto start = bind_call.find(' ') + 1;
  return bind_call.substr(start, bind_call.find(' ', start) - start);
}

TEST(GtkPortalHotKeys, ShortcutsRegisteredTogetherAreBoundInOneSessionWithIdAndPreferredTrigger) {
  struct Case {
    const char* what;
    std::vector<std::string> options;
    std::vector<std::string> first_calls;
  };
  const std::vector<Case> cases = {
      {"a current portal", {}, {"Register io.mirvel.test", "version org.freedesktop.portal.GlobalShortcuts"}},
      {"a portal without the registry", {"--no-registry"}, {"version org.freedesktop.portal.GlobalShortcuts"}},
      // A client that listened only after the call's reply would miss this answer.
      {"an answer ahead of the reply",
       {"--respond-first"},
       {"Register io.mirvel.test", "version org.freedesktop.portal.GlobalShortcuts"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PortalStandIn portal(c.options);
    BackendHarness harness;
    harness.run([&](BackendHarness& h) {
      init_keys(h);
      const HotKey alt_f5{0x10027, kModAlt, "F5"};
      // In one turn of the loop, as a page's "register" with a list does.
      auto both = h.on_loop([&] {
        HotKeyResult first = h.backend().register_hotkey(kShortcut);
        return std::make_pair(first, h.backend().register_hotkey(alt_f5));
      });
      EXPECT_EQ(both.first.status, HotKeyStatus::Ok);
      EXPECT_EQ(both.second.status, HotKeyStatus::Ok);
      const std::string bind = portal.wait_for_call("BindShortcuts");
      EXPECT_EQ(bind, "BindShortcuts " + session_of(bind) + " " + kShortcutId + "|Show MIRVEL|CTRL+SHIFT+r" +
                          " shortcut-10027|Show MIRVEL|ALT+F5");
      std::vector<std::string> expected = c.first_calls;
      expected.insert(expected.end(), {"CreateSession", bind});
      EXPECT_EQ(portal.calls(), expected);
      // Bound: the activation reaches the backend's callback on the loop.
      portal.emit("Activated", kShortcutId);
      h.next(pressed(kShortcut));
    });
  }
}

TEST(GtkPortalHotKeys, EachActivationOfTheSessionGivesOnePressAndOneRelease) {
  PortalStandIn portal;
  StderrRecorder errors;
  BackendHarness harness;
  harness.run([&](BackendHarness& h) {
    init_keys(h);
    register_shortcut_and_sentinel(h);
    portal.wait_for_call("BindShortcuts");
    const std::vector<std::string> once{pressed(kShortcut), released(kShortcut)};

    portal.emit("Activated", kShortcutId);
    portal.emit("Deactivated", kShortcutId);
    EXPECT_EQ(events_until_sentinel(h, portal), once);

    // Activated again while down (a repeat, or a second trigger the user
    // chose): still the one press; a stray Deactivated ends nothing.
    portal.emit("Activated", kShortcutId);
    portal.emit("Activated", kShortcutId);
    portal.emit("Deactivated", kShortcutId);
    portal.emit("Deactivated", kShortcutId);
    EXPECT_EQ(events_until_sentinel(h, portal), once) << "repeated signals";

    // Signals for ids we never registered, or of another session, are not ours.
    portal.emit("Activated", "shortcut-77");
    portal.emit("Activated", kShortcutId, "/org/freedesktop/portal/desktop/session/1_99/other");
    portal.emit("ShortcutsChanged", kShortcutId);
    EXPECT_TRUE(events_until_sentinel(h, portal).empty());
  });
  EXPECT_EQ(occurrences(errors.text(), "has focus"), 0u) << errors.text();
}

TEST(GtkPortalHotKeys, UnregisteringBindsTheRestInAFreshSessionAndClosesTheLastOne) {
  PortalStandIn portal;
  BackendHarness harness;
  harness.run([&](BackendHarness& h) {
    init_keys(h);
    register_shortcut_and_sentinel(h);
    const std::string first_session = session_of(portal.wait_for_call("BindShortcuts"));

    ASSERT_EQ(unregister_key(h, kShortcut).status, HotKeyStatus::Ok);
    portal.wait_for_call("SessionClose " + first_session);
    std::vector<std::string> binds;
    eventually([&] { return (binds = bind_calls(portal)).size() == 2; });
    const std::string second_session = session_of(binds[1]);
    EXPECT_NE(second_session, first_session);
    EXPECT_EQ(binds[1], "BindShortcuts " + second_session + " " + kSentinelId + "|Show MIRVEL|CTRL+ALT+k");

    // The removed shortcut is silent now, and so is the closed session.
    portal.emit("Activated", kShortcutId);
    portal.emit("Deactivated", kShortcutId);
    EXPECT_TRUE(events_until_sentinel(h, portal).empty());
    portal.emit("Activated", kSentinelId, first_session);
    EXPECT_TRUE(events_until_sentinel(h, portal).empty()) << "the old session";

    auto again = unregister_key(h, kShortcut);
    EXPECT_EQ(again.status, HotKeyStatus::Failed);
    EXPECT_EQ(again.system_error, "the hot key is not registered");

    ASSERT_EQ(unregister_key(h, kSentinel).status, HotKeyStatus::Ok);
    portal.wait_for_call("SessionClose " + second_session);
    // With nothing left no session is made; the next shortcut makes one.
    ASSERT_EQ(register_key(h, kShortcut).status, HotKeyStatus::Ok);
    eventually([&] { return (binds = bind_calls(portal)).size() == 3; });
    EXPECT_EQ(occurrences(::testing::PrintToString(portal.calls()), "CreateSession"), 3u);
    EXPECT_EQ(binds.back(),
              "BindShortcuts " + session_of(binds.back()) + " " + kShortcutId + "|Show MIRVEL|CTRL+SHIFT+r");
  });
}

TEST(GtkPortalHotKeys, RefusalFallsBackToTheXGrabAndSaysSoOnce) {
  struct Case {
    const char* what;
    std::vector<std::string> options;
  };
  const std::vector<Case> cases = {
      {"the session is refused", {"--create-response", "2"}},
      {"the user cancels the dialog", {"--bind-response", "1"}},
      {"the binding is refused", {"--bind-response", "2"}},
      {"the desktop closes the session", {"--close-after-bind"}},
      // Taken, and then never answered: no shortcut, and nobody told.
      {"the session is never answered", {"--silent", "CreateSession"}},
      {"the binding is never answered", {"--silent", "BindShortcuts"}},
  };
  // Every case ends in a refusal, so a short wait for answers changes none.
  BackendTuning tuning;
  tuning.portal_answer = std::chrono::seconds(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PortalStandIn portal(c.options);
    StderrRecorder errors;
    BackendHarness harness(tuning);
    harness.run([&](BackendHarness& h) {
      init_keys(h);
      ASSERT_EQ(register_key(h, kShortcut).status, HotKeyStatus::Ok);
      eventually([&] { return occurrences(errors.text(), kNotice) == 1; });
      xdotool("key ctrl+shift+r");
      h.next(pressed(kShortcut));
      h.next(released(kShortcut));
      // Later shortcuts go to the X server directly and are not announced again.
      ASSERT_EQ(register_key(h, kSentinel).status, HotKeyStatus::Ok);
      xdotool("key ctrl+alt+k");
      h.next(released(kSentinel));
    });
    EXPECT_EQ(occurrences(errors.text(), "has focus"), 1u) << errors.text();
    EXPECT_EQ(occurrences(errors.text(), kNotice + "\n"), 1u) << errors.text();
  }
}

TEST(GtkPortalHotKeys, WithoutTheirPortalTheXGrabWorksAndTheLineSaysSo) {
  struct Case {
    const char* what;
    bool portal;
  };
  for (const Case& c : {Case{"no portal on the bus", false}, Case{"a portal without global shortcuts", true}}) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<PortalStandIn> portal;
    if (c.portal) portal = std::make_unique<PortalStandIn>(std::vector<std::string>{"--no-shortcuts"});
    StderrRecorder errors;
    BackendHarness harness;
    harness.run([&](BackendHarness& h) {
      init_keys(h);
      ASSERT_EQ(register_key(h, kShortcut).status, HotKeyStatus::Ok);
      EXPECT_EQ(occurrences(errors.text(), kNotice + "\n"), 1u) << errors.text();
      xdotool("key ctrl+shift+r");
      h.next(pressed(kShortcut));
    });
    if (portal) {
      for (const auto& call : portal->calls()) EXPECT_EQ(call.rfind("CreateSession", 0), std::string::npos) << call;
    }
    EXPECT_EQ(occurrences(errors.text(), "has focus"), 1u) << errors.text();
  }
}

TEST(GtkPortalHotKeys, AnotherInstanceHoldingTheApplicationNameHasTheShortcut) {
  PortalStandIn portal;
  BackendHarness harness;
  harness.run([&](BackendHarness& h) {
    init_keys(h);
    {
      // The first instance, as another process would hold it.
      InstanceName first;
      ASSERT_EQ(first.claim(kTestHotKeyOwner.app_identifier).value(), InstanceName::Claim::Owned);
      EXPECT_EQ(register_key(h, kShortcut).status, HotKeyStatus::AlreadyRegistered);
    }
    eventually([] { return !bus_name_owned(kTestHotKeyOwner.app_identifier); });
    ASSERT_EQ(register_key(h, kShortcut).status, HotKeyStatus::Ok);
    EXPECT_TRUE(bus_name_owned(kTestHotKeyOwner.app_identifier));
    InstanceName second;
    EXPECT_EQ(second.claim(kTestHotKeyOwner.app_identifier).value(), InstanceName::Claim::HeldElsewhere);
    portal.wait_for_call("BindShortcuts");
  });
  // The name goes with the backend.
  eventually([] { return !bus_name_owned(kTestHotKeyOwner.app_identifier); });
}

// Run without WAYLAND_DISPLAY or XDG_SESSION_TYPE=wayland.
TEST(GtkPortalHotKeysInX11Session, ThePortalIsNotAskedAndNothingIsSaid) {
  PortalStandIn portal;
  StderrRecorder errors;
  BackendHarness harness;
  harness.run([&](BackendHarness& h) {
    init_keys(h);
    ASSERT_EQ(register_key(h, kShortcut).status, HotKeyStatus::Ok);
    xdotool("key ctrl+shift+r");
    h.next(released(kShortcut));
  });
  EXPECT_TRUE(portal.calls().empty());
  EXPECT_EQ(occurrences(errors.text(), "has focus"), 0u) << errors.text();
  EXPECT_FALSE(bus_name_owned(kTestHotKeyOwner.app_identifier));
}

}  // namespace
}  // namespace mirvel::platform::gtk::testing
