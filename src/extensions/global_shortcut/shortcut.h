// A system-wide shortcut: a set of modifiers and one main key, and the events
// it produces.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/backend.h"
#include "util/result.h"

namespace mirvel::shell {
class AppHandle;
}

namespace mirvel::global_shortcut {

inline constexpr std::uint32_t kModifierMask =
    platform::kModAlt | platform::kModControl | platform::kModShift | platform::kModSuper;

struct Shortcut {
  std::uint32_t modifiers = 0;  // bits of platform::kMod*
  std::uint8_t key = 0;         // number in kKeyCodes

  // modifiers << 16 | key: equal shortcuts have equal identifiers.
  std::uint32_t id() const { return (modifiers << 16) | key; }
  // "shift+", "control+", "alt+", "super+" as set, then the key's code name.
  std::string canonical_text() const;
  // The key's W3C code name ("KeyR"); empty when the key number is not in the list.
  std::string_view code_name() const;
  // How registration errors show the shortcut's fields:
  // "HotKey { modifiers: SHIFT | CONTROL, key: KeyR, id: 34078756 }".
  std::string describe() const;
  // What the backend registers.
  platform::HotKey hotkey() const;

  bool operator==(const Shortcut&) const = default;
};

enum class ShortcutState { Pressed, Released };

struct ShortcutEvent {
  std::uint32_t id = 0;
  ShortcutState state = ShortcutState::Pressed;
};

using ShortcutHandler = std::function<void(shell::AppHandle&, const Shortcut&, const ShortcutEvent&)>;

// Control+Shift+R, which brings the main window back.
Shortcut builtin_shortcut();

// "Pressed" or "Released", as page events spell the state.
std::string_view state_name(ShortcutState state);

}  // namespace mirvel::global_shortcut
