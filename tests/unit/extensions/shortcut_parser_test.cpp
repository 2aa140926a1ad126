/*
 * Checks how shortcut texts are parsed and how a parsed shortcut is identified and written out
 * again. A shortcut is a set of modifier bits plus a key number, and its id packs both as
 * modifiers shifted left by 16 bits plus the key number. The parser tests compare fields for many
 * spellings and exact messages for malformed texts. The model tests pin the key numbers and ids,
 * then run each key with each modifier set through canonical_text and back through parse_shortcut.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "extensions/global_shortcut/global_shortcut_extension.h"
#include "extensions/global_shortcut/key_codes.h"

namespace mirvel::global_shortcut {
namespace {

// Single bits to be combined with |. Control and Shift together are 0x208, Alt and Super together
// 0x2001, and the four make 0x2209, as the expected ids further down rely on.
constexpr std::uint32_t kAlt = platform::kModAlt;
constexpr std::uint32_t kCtrl = platform::kModControl;
constexpr std::uint32_t kShift = platform::kModShift;
constexpr std::uint32_t kSuper = platform::kModSuper;

// Takes a code name that must exist, since the result is dereferenced unchecked.
std::uint8_t key(std::string_view code) { return *key_number(code); }

// A text with the modifier bits and the full code name expected from it.
struct ParseCase {
  std::string text;
  std::uint32_t modifiers;
  std::string_view code;
};

TEST(ShortcutParser, AcceptsModifierSpellingsKeyNamesAndCharacters) {
  // Letter case is ignored, and blanks around a token, tabs and newlines included, are trimmed
  // once there is a "+". Naming one modifier twice sets its bit once, so "Ctrl+Control+R" is plain
  // Control. "Cmd" alone means Super, while the "CmdOrCtrl" family is expected to give Control. A
  // text with a single token has no modifiers.
  const ParseCase cases[] = {
      {"Control + Shift + R", kCtrl | kShift, "KeyR"},
      {"shift+control+KeyR", kCtrl | kShift, "KeyR"},
      {"ctrl+shift+r", kCtrl | kShift, "KeyR"},
      {"CTRL+SHIFT+keyr", kCtrl | kShift, "KeyR"},
      {"CmdOrCtrl+Shift+R", kCtrl | kShift, "KeyR"},
      {"cmdorcontrol+shift+R", kCtrl | kShift, "KeyR"},
      {"CommandOrCtrl+Shift+R", kCtrl | kShift, "KeyR"},
      {"COMMANDORCONTROL+Shift+R", kCtrl | kShift, "KeyR"},
      {"Ctrl+Control+R", kCtrl, "KeyR"},
      {"Alt+F4", kAlt, "F4"},
      {"Option+f4", kAlt, "F4"},
      {"Super+Digit1", kSuper, "Digit1"},
      {"Cmd+1", kSuper, "Digit1"},
      {"Command+Alt+Shift+Control+F24", kSuper | kAlt | kShift | kCtrl, "F24"},
      {"\tAlt\t+\n Space ", kAlt, "Space"},
      {"Shift+/", kShift, "Slash"},
      {"Ctrl+`", kCtrl, "Backquote"},
      {"Ctrl+\\", kCtrl, "Backslash"},
      {"Ctrl+[", kCtrl, "BracketLeft"},
      {"Ctrl+]", kCtrl, "BracketRight"},
      {"Ctrl+,", kCtrl, "Comma"},
      {"Ctrl+=", kCtrl, "Equal"},
      {"Ctrl+-", kCtrl, "Minus"},
      {"Ctrl+.", kCtrl, "Period"},
      {"Ctrl+'", kCtrl, "Quote"},
      {"Ctrl+;", kCtrl, "Semicolon"},
      {"Ctrl+Esc", kCtrl, "Escape"},
      {"Ctrl+Return", kCtrl, "Enter"},
      {"alt+up", kAlt, "ArrowUp"},
      {"Alt+Num7", kAlt, "Numpad7"},
      {"alt+numpadadd", kAlt, "NumpadAdd"},
      {"R", 0, "KeyR"},
      {"z", 0, "KeyZ"},
      {"0", 0, "Digit0"},
      {"KeyR", 0, "KeyR"},
      {"mediaplaypause", 0, "MediaPlayPause"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_shortcut(c.text);
    ASSERT_TRUE(parsed) << parsed.error().message;
    EXPECT_EQ(parsed->modifiers, c.modifiers);
    // Compared by name rather than number, so "1", "Esc" or "up" must resolve to the full code
    // names Digit1, Escape and ArrowUp.
    EXPECT_EQ(parsed->code_name(), c.code);
  }
}

TEST(ShortcutParser, BuiltInShortcutSpellingsShareOneIdentifier) {
  for (const char* text : {"Control + Shift + R", "shift+control+KeyR", "ctrl+shift+r"}) {
    auto parsed = parse_shortcut(text);
    ASSERT_TRUE(parsed) << text;
    // 0x208 for Shift and Control in the upper half, 0x24, which is 36 for KeyR, in the lower.
    EXPECT_EQ(parsed->id(), 0x2080024u) << text;
    EXPECT_EQ(*parsed, builtin_shortcut()) << text;
  }
}

// A malformed text and the complete message expected for it.
struct ErrorCase {
  std::string text;
  std::string message;
};

TEST(ShortcutParser, RefusesMalformedTextsWithExactMessages) {
  // The ending shared by the messages about token order.
  const std::string format_tail = ", a hotkey should have the modifiers first and only contain one main key";
  // The first non-modifier token is taken as the main key, and any token after it is a format
  // error. So "Control+R+Nope" complains about the format, not about "Nope", while "Hyper+R" fails
  // on "Hyper" before R is reached. Modifiers without a main key are a format error as well. Key
  // errors quote the trimmed token, as "keyRR" shows; the other messages quote the whole text.
  const ErrorCase cases[] = {
      {"", "Unexpected empty token while parsing hotkey: \"\""},
      {"Control++R", "Unexpected empty token while parsing hotkey: \"Control++R\""},
      {"Control+ \t+R", "Unexpected empty token while parsing hotkey: \"Control+ \t+R\""},
      {"Shift+", "Unexpected empty token while parsing hotkey: \"Shift+\""},
      {"+R", "Unexpected empty token while parsing hotkey: \"+R\""},
      // The empty-token check covers the whole text before the order is looked at.
      {"R+Shift+", "Unexpected empty token while parsing hotkey: \"R+Shift+\""},
      {"Control+Shift", "Unexpected hotkey string format: \"Control+Shift\"" + format_tail},
      {"R+Shift", "Unexpected hotkey string format: \"R+Shift\"" + format_tail},
      {"Control+R+T", "Unexpected hotkey string format: \"Control+R+T\"" + format_tail},
      {"Control+R+Nope", "Unexpected hotkey string format: \"Control+R+Nope\"" + format_tail},
      {"Control+Nope", "Unable to parse hotkey: \"Nope\" is not a valid key code"},
      {"Hyper+R", "Unable to parse hotkey: \"Hyper\" is not a valid key code"},
      {"Ctrl + keyRR ", "Unable to parse hotkey: \"keyRR\" is not a valid key code"},
      {"Ctrl+!", "Unable to parse hotkey: \"!\" is not a valid key code"},
      // One token is the main key, untrimmed and never a modifier.
      {" R", "Unable to parse hotkey: \" R\" is not a valid key code"},
      {"R ", "Unable to parse hotkey: \"R \" is not a valid key code"},
      {"Shift", "Unable to parse hotkey: \"Shift\" is not a valid key code"},
      {" ", "Unable to parse hotkey: \" \" is not a valid key code"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_shortcut(c.text);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().message, c.message);
  }
}

TEST(ShortcutModel, KeyNumbersFollowTheCodeValueOrder) {
  // The key number is the position in kKeyCodes and forms part of each id. Adding a code ahead of
  // KeyR would shift it from 36 and so change the built-in shortcut's id.
  EXPECT_EQ(kKeyCodes.front(), "Backquote");
  EXPECT_EQ(key("KeyA"), 19);
  EXPECT_EQ(key("KeyR"), 36);
  // find_key also takes a bare letter or digit in either case, whereas key is used here with full
  // code names.
  EXPECT_EQ(find_key("a"), key("KeyA"));
  EXPECT_EQ(find_key("A"), key("KeyA"));
  EXPECT_EQ(find_key("9"), key("Digit9"));
  EXPECT_EQ(find_key("keyR"), key("KeyR"));
  EXPECT_FALSE(find_key(""));
  // Modifier names are not keys, which is why a text of just "Shift" cannot be parsed.
  EXPECT_FALSE(find_key("Super"));
}

TEST(ShortcutModel, BuiltInShortcutFields) {
  Shortcut shortcut = builtin_shortcut();
  EXPECT_EQ(shortcut.modifiers, 0x208u);
  EXPECT_EQ(shortcut.key, 36);
  EXPECT_EQ(shortcut.id(), 34078756u);
  // The order is fixed by the model: shift comes before control however the text was typed.
  EXPECT_EQ(shortcut.canonical_text(), "shift+control+KeyR");
  // The same description appears in the error for a shortcut that is already registered.
  EXPECT_EQ(shortcut.describe(), "HotKey { modifiers: SHIFT | CONTROL, key: KeyR, id: 34078756 }");
  platform::HotKey hotkey = shortcut.hotkey();
  EXPECT_EQ(hotkey.id, 34078756u);
  EXPECT_EQ(hotkey.modifiers, 0x208u);
  // The platform hot key carries the code name, not the key number.
  EXPECT_EQ(hotkey.key_code, "KeyR");
}

TEST(ShortcutModel, CanonicalTextListsModifiersShiftControlAltSuper) {
  struct Case {
    Shortcut shortcut;
    std::string text;
    std::string described;
  };
  // The flags are listed in a different order from the expected text to show that the output order
  // does not depend on them. Without modifiers the text is the bare key, the description says
  // NONE, and the id equals the key number.
  const Case cases[] = {
      {{kSuper | kAlt | kCtrl | kShift, key("F5")}, "shift+control+alt+super+F5",
       "HotKey { modifiers: SHIFT | CONTROL | ALT | SUPER, key: F5, id: " +
           std::to_string((0x2209u << 16) | key("F5")) + " }"},
      {{kAlt | kSuper, key("Digit1")}, "alt+super+Digit1",
       "HotKey { modifiers: ALT | SUPER, key: Digit1, id: " + std::to_string((0x2001u << 16) | key("Digit1")) + " }"},
      {{0, key("Escape")}, "Escape", "HotKey { modifiers: NONE, key: Escape, id: " + std::to_string(key("Escape")) + " }"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.shortcut.canonical_text(), c.text);
    EXPECT_EQ(c.shortcut.describe(), c.described);
  }
}

// Every key with every set of modifiers: identifiers never collide, and the
// canonical text reads back as the same shortcut.
TEST(ShortcutModel, IdentifiersAreDistinctAndCanonicalTextsRoundTrip) {
  std::set<std::uint32_t> ids;
  std::size_t count = 0;
  // Each of the 16 values of bits stands for one subset of the four modifiers; 5, for example, is
  // Alt with Shift.
  for (std::uint32_t bits = 0; bits < 16; ++bits) {
    std::uint32_t modifiers = ((bits & 1) ? kAlt : 0) | ((bits & 2) ? kCtrl : 0) | ((bits & 4) ? kShift : 0) |
                              ((bits & 8) ? kSuper : 0);
    for (std::size_t k = 0; k < kKeyCodes.size(); ++k) {
      // The cast to 8 bits loses nothing as long as the table has at most 256 codes.
      Shortcut shortcut{modifiers, static_cast<std::uint8_t>(k)};
      ids.insert(shortcut.id());
      ++count;
      auto again = parse_shortcut(shortcut.canonical_text());
      ASSERT_TRUE(again) << shortcut.canonical_text() << ": " << again.error().message;
      EXPECT_EQ(*again, shortcut) << shortcut.canonical_text();
    }
  }
  // The set drops repeated ids, so equal sizes mean that no two combinations share one.
  EXPECT_EQ(ids.size(), count);
}

}  // namespace
}  // namespace mirvel::global_shortcut
