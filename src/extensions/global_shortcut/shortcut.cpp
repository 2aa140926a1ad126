/*
 * Turns a shortcut's modifier bits and key number into its two texts and into the record the
 * backend registers. Both texts walk the same modifier table, so they list modifiers in the same
 * order, and all key names come through code_name().
 */
#include "extensions/global_shortcut/shortcut.h"

#include <array>

#include "extensions/global_shortcut/key_codes.h"

namespace mirvel::global_shortcut {

namespace {

struct ModifierName {
  std::uint32_t bit;
  std::string_view canonical;  // in canonical texts
  std::string_view shown;      // in error messages
};

// Canonical texts list the modifiers in this order.
constexpr std::array kModifierNames = std::to_array<ModifierName>({
    {platform::kModShift, "shift", "SHIFT"},
    {platform::kModControl, "control", "CONTROL"},
    {platform::kModAlt, "alt", "ALT"},
    {platform::kModSuper, "super", "SUPER"},
});

}  // namespace

// The table decides the order, not the way the user typed it: control and shift with KeyR gives
// "shift+control+KeyR".
std::string Shortcut::canonical_text() const {
  std::string text;
  for (const auto& modifier : kModifierNames) {
    if (modifiers & modifier.bit) {
      text += modifier.canonical;
      text += '+';
    }
  }
  text += code_name();
  return text;
}

std::string_view Shortcut::code_name() const { return key_code_name(key); }

std::string Shortcut::describe() const {
  std::string shown;
  for (const auto& modifier : kModifierNames) {
    if (!(modifiers & modifier.bit)) continue;
    if (!shown.empty()) shown += " | ";
    shown += modifier.shown;
  }
  if (shown.empty()) shown = "NONE";
  std::string key_name(code_name());
  // A key number without a name is shown as a number, so an unnamed key 250 reads "#250".
  if (key_name.empty()) key_name = "#" + std::to_string(key);
  return "HotKey { modifiers: " + shown + ", key: " + key_name + ", id: " + std::to_string(id()) + " }";
}

platform::HotKey Shortcut::hotkey() const {
  // The mask drops bits other than the four modifiers, while id() uses the field unmasked, so the
  // identifier stays the one computed elsewhere for this shortcut.
  return platform::HotKey{.id = id(), .modifiers = modifiers & kModifierMask, .key_code = std::string(code_name())};
}

Shortcut builtin_shortcut() {
  // Dereferenced without a check, so "KeyR" must stay in the key list.
  return Shortcut{platform::kModControl | platform::kModShift, *key_number("KeyR")};
}

std::string_view state_name(ShortcutState state) {
  return state == ShortcutState::Pressed ? "Pressed" : "Released";
}

}  // namespace mirvel::global_shortcut
