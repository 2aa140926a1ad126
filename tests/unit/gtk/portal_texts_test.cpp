// What the desktop portal is told about a shortcut, where it puts the objects
// of our requests, and the line the user reads when a shortcut cannot be
// global.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gtk/portal_paths.h"
#include "platform/gtk/shortcut_texts.h"

namespace mirvel::platform::gtk {
namespace {

TEST(PortalShortcutTexts, TriggerIdAndLabelOfEachShortcut) {
  // Plain fields, the key built in the loop: GCC 12 at -O2 takes a HotKey
  // (with its std::string) nested in this table for uninitialised.
  struct Case {
    std::uint32_t key_id;
    std::uint32_t modifiers;
    const char* key_code;
    const char* keysym_name;
    const char* trigger;
    const char* id;
    const char* label;
  };
  const Case cases[] = {
      {0x2080024, kModControl | kModShift, "KeyR", "r", "CTRL+SHIFT+r", "shortcut-2080024", "Control+Shift+R"},
      // Every modifier, in the notation's order whatever the bits' order.
      {0x22090027, kModSuper | kModShift | kModControl | kModAlt, "F5", "F5", "CTRL+ALT+SHIFT+LOGO+F5",
       "shortcut-22090027", "Control+Alt+Shift+Super+F5"},
      {0x20000a, kModSuper, "Digit1", "1", "LOGO+1", "shortcut-20000a", "Super+1"},
      {0x10050, kModAlt, "Numpad5", "KP_5", "ALT+KP_5", "shortcut-10050", "Alt+Numpad5"},
      {0x44, 0, "Space", "space", "space", "shortcut-44", "Space"},
      // Only a code of one character after "Key" names a letter.
      {0x80011, kModControl, "Keyboard", "x", "CTRL+x", "shortcut-80011", "Control+Keyboard"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const HotKey key{c.key_id, c.modifiers, c.key_code};
    EXPECT_EQ(preferred_trigger(key.modifiers, c.keysym_name), c.trigger);
    EXPECT_EQ(portal_shortcut_id(key), c.id);
    EXPECT_EQ(shortcut_label(key), c.label);
  }
}

TEST(PortalShortcutTexts, TheFocusOnlyLineNamesEveryShortcut) {
  const HotKey control_shift_r{0x2080024, kModControl | kModShift, "KeyR"};
  const HotKey alt_f5{0x10027, kModAlt, "F5"};
  EXPECT_EQ(focus_only_notice("MIRVEL", {control_shift_r}),
            "MIRVEL: the shortcut Control+Shift+R works only while MIRVEL has focus (the desktop did not grant a "
            "global shortcut)");
  EXPECT_EQ(focus_only_notice("MIRVEL", {control_shift_r, alt_f5}),
            "MIRVEL: the shortcuts Control+Shift+R, Alt+F5 work only while MIRVEL has focus (the desktop did not "
            "grant a global shortcut)");
}

TEST(PortalHandlePath, SenderAndTokenBecomePathElements) {
  struct Case {
    const char* kind;
    const char* unique_name;
    const char* token;
    std::string path;
  };
  const Case cases[] = {
      {"request", ":1.42", "mirvel_3", "/org/freedesktop/portal/desktop/request/1_42/mirvel_3"},
      {"session", ":1.7", "mirvel_1", "/org/freedesktop/portal/desktop/session/1_7/mirvel_1"},
      // Characters an object path cannot hold never make an invalid path.
      {"request", ":1.2-x", "a.b/c", "/org/freedesktop/portal/desktop/request/1_2_x/a_b_c"},
      {"request", "", "", "/org/freedesktop/portal/desktop/request/_/_"},
      {"request", ":", "t", "/org/freedesktop/portal/desktop/request/_/t"},
  };
  for (const Case& c : cases) EXPECT_EQ(portal_handle_path(c.kind, c.unique_name, c.token), c.path) << c.unique_name;
}

}  // namespace
}  // namespace mirvel::platform::gtk
