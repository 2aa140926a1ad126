// The facility's key list: the W3C UI Events KeyboardEvent `code` values, in
// the order of that standard's sections (writing system, functional, IME,
// control pad, arrow pad, numpad, function, media, legacy editing keys). A
// key's number is its position here, so "Backquote" is 0, "KeyA" 19 and
// "KeyR" 36. F13 to F24 follow F12 so the function row stays together; the
// legacy modifier keys (Hyper, Super, Turbo) are left out because their
// names read as modifiers in shortcut texts.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace mirvel::global_shortcut {

inline constexpr std::array kKeyCodes = std::to_array<std::string_view>({
    // writing system keys
    "Backquote", "Backslash", "BracketLeft", "BracketRight", "Comma",
    "Digit0", "Digit1", "Digit2", "Digit3", "Digit4", "Digit5", "Digit6", "Digit7", "Digit8", "Digit9",
    "Equal", "IntlBackslash", "IntlRo", "IntlYen",
    "KeyA", "KeyB", "KeyC", "KeyD", "KeyE", "KeyF", "KeyG", "KeyH", "KeyI", "KeyJ", "KeyK", "KeyL", "KeyM",
    "KeyN", "KeyO", "KeyP", "KeyQ", "KeyR", "KeyS", "KeyT", "KeyU", "KeyV", "KeyW", "KeyX", "KeyY", "KeyZ",
    "Minus", "Period", "Quote", "Semicolon", "Slash",
    // functional keys
    "AltLeft", "AltRight", "Backspace", "CapsLock", "ContextMenu", "ControlLeft", "ControlRight", "Enter",
    "MetaLeft", "MetaRight", "ShiftLeft", "ShiftRight", "Space", "Tab",
    "Convert", "KanaMode", "Lang1", "Lang2", "Lang3", "Lang4", "Lang5", "NonConvert",
    // control pad and arrow pad
    "Delete", "End", "Help", "Home", "Insert", "PageDown", "PageUp",
    "ArrowDown", "ArrowLeft", "ArrowRight", "ArrowUp",
    // numpad
    "NumLock", "Numpad0", "Numpad1", "Numpad2", "Numpad3", "Numpad4", "Numpad5", "Numpad6", "Numpad7",
    "Numpad8", "Numpad9", "NumpadAdd", "NumpadBackspace", "NumpadClear", "NumpadClearEntry", "NumpadComma",
    "NumpadDecimal", "NumpadDivide", "NumpadEnter", "NumpadEqual", "NumpadHash", "NumpadMemoryAdd",
    "NumpadMemoryClear", "NumpadMemoryRecall", "NumpadMemoryStore", "NumpadMemorySubtract", "NumpadMultiply",
    "NumpadParenLeft", "NumpadParenRight", "NumpadStar", "NumpadSubtract",
    // function section
    "Escape", "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12",
    "F13", "F14", "F15", "F16", "F17", "F18", "F19", "F20", "F21", "F22", "F23", "F24",
    "Fn", "FnLock", "PrintScreen", "ScrollLock", "Pause",
    // media keys
    "BrowserBack", "BrowserFavorites", "BrowserForward", "BrowserHome", "BrowserRefresh", "BrowserSearch",
    "BrowserStop", "Eject", "LaunchApp1", "LaunchApp2", "LaunchMail", "MediaPlayPause", "MediaSelect",
    "MediaStop", "MediaTrackNext", "MediaTrackPrevious", "Power", "Sleep", "AudioVolumeDown",
    "AudioVolumeMute", "AudioVolumeUp", "WakeUp",
    // legacy editing and IME keys
    "Abort", "Resume", "Suspend", "Again", "Copy", "Cut", "Find", "Open", "Paste", "Props", "Select", "Undo",
    "Hiragana", "Katakana",
});

// Other names the parser accepts for a key (compared without letter case).
struct KeyAlias {
  std::string_view alias;
  std::string_view code;
};

inline constexpr std::array kKeyAliases = std::to_array<KeyAlias>({
    {"Esc", "Escape"},         {"Return", "Enter"},          {"Up", "ArrowUp"},
    {"Down", "ArrowDown"},     {"Left", "ArrowLeft"},        {"Right", "ArrowRight"},
    {"Del", "Delete"},         {"Ins", "Insert"},            {"PrintScr", "PrintScreen"},
    {"Num0", "Numpad0"},       {"Num1", "Numpad1"},          {"Num2", "Numpad2"},
    {"Num3", "Numpad3"},       {"Num4", "Numpad4"},          {"Num5", "Numpad5"},
    {"Num6", "Numpad6"},       {"Num7", "Numpad7"},          {"Num8", "Numpad8"},
    {"Num9", "Numpad9"},       {"NumAdd", "NumpadAdd"},      {"NumDecimal", "NumpadDecimal"},
    {"NumDivide", "NumpadDivide"}, {"NumEnter", "NumpadEnter"}, {"NumEqual", "NumpadEqual"},
    {"NumMultiply", "NumpadMultiply"}, {"NumSubtract", "NumpadSubtract"},
    {"VolumeUp", "AudioVolumeUp"}, {"VolumeDown", "AudioVolumeDown"}, {"VolumeMute", "AudioVolumeMute"},
    {"MediaNextTrack", "MediaTrackNext"}, {"MediaPrevTrack", "MediaTrackPrevious"},
});

// Single characters that stand for the key that types them on a US layout.
struct KeyCharacter {
  char character;
  std::string_view code;
};

inline constexpr std::array kKeyCharacters = std::to_array<KeyCharacter>({
    {'`', "Backquote"}, {'\\', "Backslash"}, {'[', "BracketLeft"}, {']', "BracketRight"}, {',', "Comma"},
    {'=', "Equal"},     {'-', "Minus"},      {'.', "Period"},      {'\'', "Quote"},       {';', "Semicolon"},
    {'/', "Slash"},
});

// The number of a code name spelt exactly as in the table.
constexpr std::optional<std::uint8_t> key_number(std::string_view code) {
  for (std::size_t i = 0; i < kKeyCodes.size(); ++i) {
    if (kKeyCodes[i] == code) return static_cast<std::uint8_t>(i);
  }
  return std::nullopt;
}

// The code name of a key number; empty for a number outside the list.
constexpr std::string_view key_code_name(std::uint8_t key) {
  return key < kKeyCodes.size() ? kKeyCodes[key] : std::string_view{};
}

// A main-key token of a shortcut text: a code name or alias in any letter
// case, or a single letter, digit or punctuation character.
std::optional<std::uint8_t> find_key(std::string_view token);

namespace detail {
constexpr bool names_are_unique() {
  for (std::size_t i = 0; i < kKeyCodes.size(); ++i) {
    for (std::size_t j = i + 1; j < kKeyCodes.size(); ++j) {
      if (kKeyCodes[i] == kKeyCodes[j]) return false;
    }
  }
  return true;
}
constexpr bool aliases_resolve() {
  for (const auto& alias : kKeyAliases) {
    if (!key_number(alias.code)) return false;
  }
  for (const auto& character : kKeyCharacters) {
    if (!key_number(character.code)) return false;
  }
  return true;
}
}  // namespace detail

static_assert(kKeyCodes.size() <= 256, "a key number is 8 bits");
static_assert(detail::names_are_unique());
static_assert(detail::aliases_resolve());
static_assert(key_number("KeyA") == 19 && key_number("KeyR") == 36);
// Single letters and digits are found by offset from KeyA and Digit0.
static_assert(*key_number("KeyZ") == *key_number("KeyA") + 25);
static_assert(*key_number("Digit9") == *key_number("Digit0") + 9);

}  // namespace mirvel::global_shortcut
