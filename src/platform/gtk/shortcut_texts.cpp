/*
 * Builds the texts that name a hot key to the desktop and to the user, without calling either. The
 * trigger and the label walk one modifier table, so both list modifiers in the same order whatever
 * order the bits were set in. The notice for shortcuts without a global grant is put together from
 * those labels.
 */
#include "platform/gtk/shortcut_texts.h"

#include <array>
#include <cstdio>

namespace mirvel::platform::gtk {

namespace {

struct ModifierName {
  std::uint32_t bit;
  std::string_view trigger;
  std::string_view label;
};
// The order both notations write them in.
constexpr std::array<ModifierName, 4> kModifierNames{{
    {kModControl, "CTRL", "Control"},
    {kModAlt, "ALT", "Alt"},
    {kModShift, "SHIFT", "Shift"},
    {kModSuper, "LOGO", "Super"},
}};

std::string key_label(std::string_view code) {
  // "KeyR" and "Digit1" name the character on the key; the other code
  // values ("F5", "ArrowUp", "Numpad5") are already what the key says.
  for (std::string_view prefix : {std::string_view("Key"), std::string_view("Digit")}) {
    // The length test lets through exactly one character after the prefix: "Digit1" has 5 + 1
    // characters and gives "1".
    if (code.size() == prefix.size() + 1 && code.substr(0, prefix.size()) == prefix)
      return std::string(code.substr(prefix.size()));
  }
  return std::string(code);
}

}  // namespace

std::string portal_shortcut_id(const HotKey& key) {
  // Eight hex digits and the closing null fit in 16 characters: id 34078756 prints as "2080024".
  std::array<char, 16> hex{};
  std::snprintf(hex.data(), hex.size(), "%x", static_cast<unsigned>(key.id));
  return std::string("shortcut-") + hex.data();
}

std::string preferred_trigger(std::uint32_t modifiers, std::string_view keysym_name) {
  std::string trigger;
  for (const auto& name : kModifierNames) {
    // A bit with no entry in the table adds nothing to the text.
    if ((modifiers & name.bit) == 0) continue;
    trigger += name.trigger;
    trigger += '+';
  }
  trigger += keysym_name;
  return trigger;
}

std::string shortcut_label(const HotKey& key) {
  std::string label;
  for (const auto& name : kModifierNames) {
    if ((key.modifiers & name.bit) == 0) continue;
    label += name.label;
    label += '+';
  }
  label += key_label(key.key_code);
  return label;
}

std::string focus_only_notice(std::string_view product_name, const std::vector<HotKey>& keys) {
  std::string names;
  for (const HotKey& key : keys) {
    if (!names.empty()) names += ", ";
    names += shortcut_label(key);
  }
  // An empty list takes the singular wording, with no name in it.
  const bool several = keys.size() > 1;
  std::string product(product_name);
  return product + ": the shortcut" + (several ? "s " : " ") + names + (several ? " work" : " works") + " only while " +
         product + " has focus (the desktop did not grant a global shortcut)";
}

}  // namespace mirvel::platform::gtk
