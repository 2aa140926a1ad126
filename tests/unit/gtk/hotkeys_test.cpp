// System-wide shortcuts through X key grabs: one press per physical press,
// the release when the main key goes up, lock keys, combinations taken by
// another program, and bringing the window back from behind another one.
#include <gtest/gtest.h>
#include <X11/X.h>
#include <X11/keysym.h>

#include <cstdlib>

#include "backend_harness.h"
#include "x11_observer.h"

namespace mirvel::platform::gtk::testing {
namespace {

constexpr std::uint32_t kControlShift = kModControl | kModShift;
const HotKey kShortcut{0x2080024, kControlShift, "KeyR"};
// Pressed after the keys under test: X delivers events in order, so once the
// sentinel's press is seen, every event of the keys before it has been too.
const HotKey kSentinel{0x90042, kModControl | kModAlt, "KeyK"};

// The shortcut lines recorded between the previous press of `sentinel` (sent
// as `keys`) and this one.
std::vector<std::string> events_until_sentinel(BackendHarness& h, const HotKey& sentinel = kSentinel,
                                               const std::string& keys = "ctrl+alt+k") {
  xdotool("key " + keys);
  h.next(released(sentinel));
  return hotkey_events_before_sentinel(h.lines(), sentinel);
}

HotKeyResult register_key(BackendHarness& h, const HotKey& key) {
  return h.on_loop([&] { return h.backend().register_hotkey(key); });
}

void set_up_keys(BackendHarness& h) {
  ASSERT_TRUE(h.on_loop([&] { return h.backend().init_hotkeys(kTestHotKeyOwner).ok(); }));
  ASSERT_EQ(register_key(h, kShortcut).status, HotKeyStatus::Ok);
  ASSERT_EQ(register_key(h, kSentinel).status, HotKeyStatus::Ok);
}

TEST(GtkHotKeys, EachPhysicalPressGivesOnePressAndOneRelease) {
  BackendHarness harness;
  harness.run([](BackendHarness& h) {
    set_up_keys(h);
    std::vector<std::string> once{pressed(kShortcut), released(kShortcut)};

    xdotool("key ctrl+shift+r");
    EXPECT_EQ(events_until_sentinel(h), once);

    // Held long enough for the server to repeat the key: still one press.
    xdotool("keydown ctrl+shift+r sleep 1.2 keyup r keyup ctrl+shift");
    EXPECT_EQ(events_until_sentinel(h), once) << "holding the keys";

    // Modifiers let go first: the press lasts until R goes up.
    xdotool("keydown ctrl+shift+r keyup ctrl keyup shift");
    xdotool("keyup r");
    EXPECT_EQ(events_until_sentinel(h), once) << "modifiers first";

    // Caps Lock and Num Lock on: the grab still matches.
    xdotool("key Caps_Lock Num_Lock");
    xdotool("key ctrl+shift+r");
    EXPECT_EQ(events_until_sentinel(h), once) << "lock keys on";
    xdotool("key Caps_Lock Num_Lock");

    // Another modifier added is another combination.
    xdotool("key ctrl+shift+alt+r");
    auto with_alt = events_until_sentinel(h);
    EXPECT_TRUE(with_alt.empty()) << ::testing::PrintToString(with_alt);
  });
}

TEST(GtkHotKeys, UnregisteredShortcutIsSilentAndCanBeRegisteredAgain) {
  BackendHarness harness;
  harness.run([](BackendHarness& h) {
    set_up_keys(h);
    EXPECT_EQ(h.on_loop([&] { return h.backend().unregister_hotkey(kShortcut); }).status, HotKeyStatus::Ok);
    xdotool("key ctrl+shift+r");
    EXPECT_TRUE(events_until_sentinel(h).empty());

    auto again = h.on_loop([&] { return h.backend().unregister_hotkey(kShortcut); });
    EXPECT_EQ(again.status, HotKeyStatus::Failed);
    EXPECT_EQ(again.system_error, "the hot key is not registered");

    ASSERT_EQ(register_key(h, kShortcut).status, HotKeyStatus::Ok);
    xdotool("key ctrl+shift+r");
    EXPECT_EQ(events_until_sentinel(h), (std::vector<std::string>{pressed(kShortcut), released(kShortcut)}));
  });
}

TEST(GtkHotKeys, CombinationHeldElsewhereOrTwiceIsAlreadyRegistered) {
  BackendHarness harness;
  harness.run([](BackendHarness& h) {
    set_up_keys(h);
    // Another program holds Control+Shift+F9.
    X11Observer other;
    ASSERT_TRUE(other.grab_key(XK_F9, ControlMask | ShiftMask));
    HotKey taken{0x2080099, kControlShift, "F9"};
    auto refused = register_key(h, taken);
    EXPECT_EQ(refused.status, HotKeyStatus::AlreadyRegistered);
    other.ungrab_key(XK_F9, ControlMask | ShiftMask);
    EXPECT_EQ(register_key(h, taken).status, HotKeyStatus::Ok);

    // The same combination under another id, and the same id again.
    EXPECT_EQ(register_key(h, HotKey{0x1234, kControlShift, "KeyR"}).status, HotKeyStatus::AlreadyRegistered);
    EXPECT_EQ(register_key(h, kShortcut).status, HotKeyStatus::AlreadyRegistered);
  });
}

TEST(GtkHotKeys, SecondBackendCannotTakeTheShortcutTheFirstHolds) {
  BackendHarness first;
  first.run([](BackendHarness& h) {
    set_up_keys(h);
    // A second client on the same display, as a second instance would be.
    X11Observer other;
    EXPECT_FALSE(other.grab_key(XK_r, ControlMask | ShiftMask));
    EXPECT_FALSE(other.grab_key(XK_r, ControlMask | ShiftMask | LockMask | Mod2Mask));
  });
}

TEST(GtkHotKeys, UnknownKeyNamesAndAMissingFacilityFail) {
  BackendHarness harness;
  harness.run([](BackendHarness& h) {
    auto early = register_key(h, kShortcut);
    EXPECT_EQ(early.status, HotKeyStatus::Failed);
    EXPECT_EQ(early.system_error, "the shortcut facility is not set up");
    set_up_keys(h);
    auto unknown = register_key(h, HotKey{0x77, kModControl, "KeyÄ"});
    EXPECT_EQ(unknown.status, HotKeyStatus::Failed);
    EXPECT_EQ(unknown.system_error, "unknown key code KeyÄ");
    std::uint32_t id = 0x1000;
    for (const char* code : {"Digit1", "F12", "ArrowUp", "Space", "Enter", "Escape", "Tab", "Minus", "Numpad5"})
      EXPECT_EQ(register_key(h, HotKey{++id, kModSuper | kModAlt, code}).status, HotKeyStatus::Ok) << code;
  });
}

TEST(GtkHotKeys, ShortcutBringsTheWindowBackFromBehindAnotherProgram) {
  BackendHarness harness;
  harness.run([](BackendHarness& h) {
    set_up_keys(h);
    ASSERT_TRUE(h.on_loop([&] { return h.backend().create_window(client_window_spec("about:blank")).ok(); }));
    X11Observer x;
    X11Observer::WindowId window = 0;
    eventually([&] { return (window = x.find_window("MIRVEL")) != 0 && x.active_window() == window; });
    auto other = x.open_other_window("another program");
    eventually([&] {
      x.activate(other);
      return x.active_window() == other;
    });
    x.request_close(window);
    eventually([&] { return !x.mapped(window); });

    xdotool("key ctrl+shift+r");
    h.next(pressed(kShortcut));
    h.on_loop([&] {
      (void)h.backend().show_window("main");
      (void)h.backend().unminimize_window("main");
      (void)h.backend().focus_window("main");
      return 0;
    });
    eventually([&] { return x.mapped(window) && x.active_window() == window; });
  });
}

// Switches the display's keyboard map for the life of the object; the
// display gets the plain US map back afterwards.
class KeyboardLayout {
 public:
  explicit KeyboardLayout(const std::string& arguments) { set(arguments); }
  ~KeyboardLayout() { set("us"); }
  KeyboardLayout(const KeyboardLayout&) = delete;
  KeyboardLayout& operator=(const KeyboardLayout&) = delete;

  static void set(const std::string& arguments) {
    const std::string command = "setxkbmap " + arguments;
    if (std::system(command.c_str()) != 0) ADD_FAILURE() << "failed: " << command;
  }
};

// Digits keep their keys in every map below. The map-change notice reaches
// the client before the key events that follow it, so once this sentinel
// is seen the client has dealt with the change.
const HotKey kDigitSentinel{0x9001f, kModControl | kModAlt, "Digit5"};

std::vector<std::string> events_until_digit(BackendHarness& h) {
  return events_until_sentinel(h, kDigitSentinel, "ctrl+alt+5");
}

TEST(GtkHotKeys, ShortcutFollowsItsKeyThroughKeyboardMapChanges) {
  BackendHarness harness;
  harness.run([](BackendHarness& h) {
    ASSERT_TRUE(h.on_loop([&] { return h.backend().init_hotkeys(kTestHotKeyOwner).ok(); }));
    ASSERT_EQ(register_key(h, kShortcut).status, HotKeyStatus::Ok);
    ASSERT_EQ(register_key(h, kDigitSentinel).status, HotKeyStatus::Ok);
    const std::vector<std::string> once{pressed(kShortcut), released(kShortcut)};
    KeyboardLayout::set("us");
    events_until_digit(h);
    xdotool("key ctrl+shift+r");
    ASSERT_EQ(events_until_digit(h), once);

    {
      // Dvorak puts R where QWERTY has O; QWERTY's R key now gives P.
      KeyboardLayout dvorak("us -variant dvorak");
      events_until_digit(h);
      xdotool("key ctrl+shift+r");
      EXPECT_EQ(events_until_digit(h), once) << "R on its new key";
      xdotool("key ctrl+shift+p");
      EXPECT_TRUE(events_until_digit(h).empty()) << "the old key is given back";
      X11Observer other;
      EXPECT_TRUE(other.grab_key(XK_p, ControlMask | ShiftMask)) << "another program can have the old key";
      other.ungrab_key(XK_p, ControlMask | ShiftMask);
    }
    {
      // No key of a Russian map carries R: the shortcut stays on the key it
      // had, which now gives Cyrillic ka.
      KeyboardLayout russian("ru");
      events_until_digit(h);
      xdotool("key ctrl+shift+Cyrillic_ka");
      EXPECT_EQ(events_until_digit(h), once) << "the same key position";
    }
    events_until_digit(h);
    xdotool("key ctrl+shift+r");
    EXPECT_EQ(events_until_digit(h), once) << "back on the US map";
  });
}

}  // namespace
}  // namespace mirvel::platform::gtk::testing
