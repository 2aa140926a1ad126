/*
 * Exercises the shortcut extension inside an application on the headless backend: registration,
 * refusals, dispatch, removal and use from other threads. ShortcutApp builds the application with
 * an app-wide handler that writes to a CallLog. A test then runs a body on the event loop,
 * delivers key events through the backend and compares the log, the extension's store and the hot
 * keys the backend holds. The loop goes on until handle.exit() is called, so each body has to
 * bring that about.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "extension_test_app.h"
#include "extensions/global_shortcut/global_shortcut_extension.h"

namespace mirvel::global_shortcut {
namespace {

using testing::ExtensionTestApp;

// Dereferences the result unchecked, so it is meant only for texts that parse.
Shortcut parsed(std::string_view text) { return *parse_shortcut(text); }

// Records every handler call as "<who> <canonical text> <state>".
struct CallLog {
  // Handlers run on the loop and, in the threading test, on a worker as well, so both access paths
  // take this lock.
  std::mutex mutex;
  std::vector<std::string> calls;
  ShortcutHandler handler(std::string who) {
    // The handler keeps a pointer to this log, so the log has to outlive every extension that
    // holds the handler.
    return [this, who](shell::AppHandle&, const Shortcut& shortcut, const ShortcutEvent& event) {
      std::lock_guard lock(mutex);
      calls.push_back(who + " " + shortcut.canonical_text() + " " + std::string(state_name(event.state)));
    };
  }
  // Returns a copy made under the lock; the recorded calls stay in place.
  std::vector<std::string> taken() {
    std::lock_guard lock(mutex);
    return calls;
  }
};

struct ShortcutApp {
  // Declared before the application so that it is destroyed after it, since the extension's
  // handler points into the log.
  CallLog log;
  ExtensionTestApp app;
  // Not owned: the application owns the extension after build(), and the pointer is taken before
  // that move.
  GlobalShortcutExtension* extension = nullptr;

  Result<void> build(std::vector<Shortcut> initial = {}) {
    auto owned = std::make_unique<GlobalShortcutExtension>(std::move(initial), log.handler("app"));
    extension = owned.get();
    std::vector<std::unique_ptr<shell::Extension>> extensions;
    extensions.push_back(std::move(owned));
    return app.build(std::move(extensions));
  }
};

TEST(GlobalShortcutExtension, InitialisationSetsUpTheFacilityAndRegistersInitialShortcuts) {
  ShortcutApp s;
  ASSERT_TRUE(s.build({parsed("Alt+F1")}));
  EXPECT_EQ(s.extension->name(), "global-shortcut");
  // The different spelling shows that the lookup goes by the parsed shortcut and not by the text
  // it was registered with.
  EXPECT_TRUE(s.extension->is_registered(parsed("alt+f1")));
  auto requests = s.app.backend.requests();
  // The first two requests are checked by position: the facility has to be set up before a hot key
  // can be registered with it.
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(requests[0], "hotkey.init");
  EXPECT_EQ(requests[1], "hotkey.register " + std::to_string(parsed("Alt+F1").id()));
  // A desktop that grants shortcuts per application learns which one from these.
  EXPECT_EQ(s.app.backend.hotkey_owner().app_identifier, "io.mirvel.app");
  EXPECT_EQ(s.app.backend.hotkey_owner().product_name, "MIRVEL");
}

TEST(GlobalShortcutExtension, FacilityFailureFailsInitialisation) {
  ShortcutApp s;
  // Set before build(), because that is when the extension is initialised.
  s.app.backend.fail_hotkey_facility("cannot open the display");
  auto built = s.build();
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error().message, "cannot open the display");
}

TEST(GlobalShortcutExtension, RegisteringOnTheLoopAndRefusals) {
  ShortcutApp s;
  // Makes the system side refuse Alt+F2 although the extension's own store does not contain it.
  s.app.backend.occupy_hotkey(platform::kModAlt, "F2");
  ASSERT_TRUE(s.build());
  s.app.run([&](shell::AppHandle& handle) {
    auto first = s.extension->register_shortcut(handle, builtin_shortcut());
    EXPECT_TRUE(first) << first.error().message;
    EXPECT_TRUE(s.extension->is_registered(builtin_shortcut()));

    // The same combination as the built-in shortcut, written out. It is refused as a duplicate,
    // and the id 34078756 in the message is 0x2080024, the one id expected at the end.
    auto again = s.extension->register_shortcut(handle, parsed("Control+Shift+R"));
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message,
              "HotKey already registered: HotKey { modifiers: SHIFT | CONTROL, key: KeyR, id: 34078756 }");

    auto taken = s.extension->register_shortcut(handle, parsed("Alt+F2"));
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error().message, "HotKey already registered: " + parsed("Alt+F2").describe());
    // A refusal by the system must not leave an entry in the store, or the shortcut would look
    // registered without ever firing.
    EXPECT_FALSE(s.extension->is_registered(parsed("Alt+F2")));

    s.app.backend.fail_hotkey_registration("access denied");
    auto refused = s.extension->register_shortcut(handle, parsed("Alt+F3"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "Unable to register hotkey: access denied");
    EXPECT_FALSE(s.extension->is_registered(parsed("Alt+F3")));
    handle.exit(0);
  });
  EXPECT_EQ(s.app.backend.registered_hotkeys(), std::set<std::uint32_t>{0x2080024u});
}

TEST(GlobalShortcutExtension, ListRegistrationIsAllOrNothing) {
  ShortcutApp s;
  s.app.backend.occupy_hotkey(platform::kModAlt, "F2");
  ASSERT_TRUE(s.build());
  s.app.run([&](shell::AppHandle& handle) {
    // Alt+F1 is accepted before Alt+F2 is refused, so the failed call has to take Alt+F1 back
    // again. The error names the shortcut that was refused.
    auto result = s.extension->register_shortcuts(handle, {parsed("Alt+F1"), parsed("Alt+F2")}, {});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "HotKey already registered: " + parsed("Alt+F2").describe());
    // The same shortcut twice in one list is refused as well.
    auto twice = s.extension->register_shortcuts(handle, {parsed("Alt+F5"), parsed("alt+f5")}, {});
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error().message, "HotKey already registered: " + parsed("Alt+F5").describe());
    handle.exit(0);
  });
  EXPECT_TRUE(s.app.backend.registered_hotkeys().empty());
  EXPECT_FALSE(s.extension->is_registered(parsed("Alt+F1")));
  EXPECT_FALSE(s.extension->is_registered(parsed("Alt+F5")));
  auto requests = s.app.backend.requests();
  // The empty sets above would also result if Alt+F1 had never been tried. This request shows that
  // it was registered and then withdrawn.
  EXPECT_NE(std::find(requests.begin(), requests.end(), "hotkey.unregister " + std::to_string(parsed("Alt+F1").id())),
            requests.end());
}

TEST(GlobalShortcutExtension, DispatcherRunsTheShortcutsOwnHandlerThenTheAppWideOne) {
  ShortcutApp s;
  ASSERT_TRUE(s.build());
  s.app.run([&](shell::AppHandle& handle) {
    ASSERT_TRUE(s.extension->register_shortcut(handle, builtin_shortcut()));
    // Only this shortcut has a handler of its own, so a press of it is logged twice, first as
    // "own" and then as "app". The built-in one reaches just the app-wide handler.
    ASSERT_TRUE(s.extension->register_shortcut(handle, parsed("Alt+F1"), s.log.handler("own")));
    s.app.backend.deliver_hotkey(parsed("Alt+F1").id(), platform::KeyState::Pressed);
    s.app.backend.deliver_hotkey(0x2080024u, platform::KeyState::Pressed);
    s.app.backend.deliver_hotkey(0x2080024u, platform::KeyState::Released);
    s.app.backend.deliver_hotkey(parsed("Alt+F9").id(), platform::KeyState::Pressed);  // not in the store
    handle.exit(0);
  });
  // Four deliveries give four entries: two for Alt+F1, one each for the press and release of the
  // built-in shortcut, and none for Alt+F9.
  EXPECT_EQ(s.log.taken(), (std::vector<std::string>{
                               "own alt+F1 Pressed",
                               "app alt+F1 Pressed",
                               "app shift+control+KeyR Pressed",
                               "app shift+control+KeyR Released",
                           }));
}

TEST(GlobalShortcutExtension, UnregisterRemovesFromSystemAndStore) {
  ShortcutApp s;
  ASSERT_TRUE(s.build());
  s.app.run([&](shell::AppHandle& handle) {
    ASSERT_TRUE(s.extension->register_shortcut(handle, builtin_shortcut()));
    ASSERT_TRUE(s.extension->register_shortcut(handle, parsed("Alt+F1")));
    EXPECT_TRUE(s.extension->unregister_shortcuts(handle, {builtin_shortcut()}));
    EXPECT_FALSE(s.extension->is_registered(builtin_shortcut()));
    EXPECT_TRUE(s.extension->is_registered(parsed("Alt+F1")));

    // The first removal emptied the entry, so a second one for the same shortcut is an error and
    // not silently accepted.
    auto again = s.extension->unregister_shortcuts(handle, {builtin_shortcut()});
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message, "Failed to unregister hotkey: the hot key is not registered");

    EXPECT_TRUE(s.extension->unregister_all(handle));
    EXPECT_FALSE(s.extension->is_registered(parsed("Alt+F1")));
    // A press after removal reaches nobody.
    s.app.backend.deliver_hotkey(parsed("Alt+F1").id(), platform::KeyState::Pressed);
    handle.exit(0);
  });
  EXPECT_TRUE(s.app.backend.registered_hotkeys().empty());
  // The handler is still attached to the extension, so an empty log shows that the press was
  // dropped for lack of a store entry.
  EXPECT_TRUE(s.log.taken().empty());
}

// Registration from another thread goes through the loop while presses keep
// being dispatched there; holding the store's lock while waiting for the loop
// would deadlock this test.
TEST(GlobalShortcutExtension, RegistersFromOtherThreadsWhilePressesAreDispatched) {
  ShortcutApp s;
  ASSERT_TRUE(s.build({builtin_shortcut()}));
  std::atomic<bool> done{false};
  std::thread worker;
  std::vector<std::string> errors;
  // Posts itself again after each press, which keeps the loop dispatching until the worker is
  // done. The function refers to itself by reference, so it has to live until run() has returned.
  std::function<void()> press = [&] {
    s.app.backend.deliver_hotkey(0x2080024u, platform::KeyState::Pressed);
    if (!done) s.app.backend.post(press);
  };
  s.app.run([&](shell::AppHandle& handle) {
    s.app.backend.post(press);
    // Started from the loop, so that the worker's registrations find it running. The body returns
    // at once and leaves the loop free to serve them.
    worker = std::thread([&] {
      for (const char* text : {"Alt+F1", "Alt+F2", "Alt+F3", "Alt+F4", "Alt+F5", "Alt+F6", "Alt+F7", "Alt+F8"}) {
        if (auto registered = s.extension->register_shortcut(handle, parsed(text)); !registered)
          errors.push_back(registered.error().message);
        // A release arrives from a watcher thread, not the loop.
        s.extension->dispatch(handle, ShortcutEvent{parsed(text).id(), ShortcutState::Released});
      }
      // Set before exit() so that the press task stops posting itself.
      done = true;
      handle.exit(0);
    });
  });
  // Joined before errors is read, as the worker fills that vector without a lock.
  worker.join();
  EXPECT_TRUE(errors.empty());
  // The initial shortcut and the eight from the worker.
  EXPECT_EQ(s.app.backend.registered_hotkeys().size(), 9u);
  auto calls = s.log.taken();
  // The log also holds an unpredictable number of presses, so only the one release of the last
  // shortcut is counted.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "app alt+F8 Released"), 1);
}

TEST(GlobalShortcutExtension, RegistrationAfterTheLoopEndedFailsInsteadOfWaiting) {
  ShortcutApp s;
  ASSERT_TRUE(s.build());
  EXPECT_EQ(s.app.run([](shell::AppHandle& handle) { handle.exit(0); }), 0);
  // Registration needs the loop to carry it out. With the loop gone the call has to return an
  // error, since waiting for a task that never runs would hang the test.
  auto late = s.extension->register_shortcut(s.app.handle(), parsed("Alt+F1"));
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().message, "Unable to register hotkey: the event loop no longer takes work");
  auto late_removal = s.extension->unregister_all(s.app.handle());
  EXPECT_TRUE(late_removal);  // nothing in the store: nothing to do
}

}  // namespace
}  // namespace mirvel::global_shortcut
