// What a notification shows on this desktop, taken from its options: title
// (or the product name), body, sound and icon. Everything else in the
// options has no effect here.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "extensions/notification/notification_options.h"

namespace mirvel::notification {

// Sound families share one freedesktop theme sound.
enum class SoundFamily { Default, InstantMessage, Mail, Reminder, TextMessage, Alarm, Call };

struct ToastSound {
  std::string_view name;  // as the page writes it, case-sensitive
  SoundFamily family;
  bool looping;  // a looping system sound, played once
};

inline constexpr std::array kToastSounds = std::to_array<ToastSound>({
    {"Default", SoundFamily::Default, false},
    {"IM", SoundFamily::InstantMessage, false},
    {"Mail", SoundFamily::Mail, false},
    {"Reminder", SoundFamily::Reminder, false},
    {"SMS", SoundFamily::TextMessage, false},
    {"Alarm", SoundFamily::Alarm, true},
    {"Alarm2", SoundFamily::Alarm, true},
    {"Alarm3", SoundFamily::Alarm, true},
    {"Alarm4", SoundFamily::Alarm, true},
    {"Alarm5", SoundFamily::Alarm, true},
    {"Alarm6", SoundFamily::Alarm, true},
    {"Alarm7", SoundFamily::Alarm, true},
    {"Alarm8", SoundFamily::Alarm, true},
    {"Alarm9", SoundFamily::Alarm, true},
    {"Alarm10", SoundFamily::Alarm, true},
    {"Call", SoundFamily::Call, true},
    {"Call2", SoundFamily::Call, true},
    {"Call3", SoundFamily::Call, true},
    {"Call4", SoundFamily::Call, true},
    {"Call5", SoundFamily::Call, true},
    {"Call6", SoundFamily::Call, true},
    {"Call7", SoundFamily::Call, true},
    {"Call8", SoundFamily::Call, true},
    {"Call9", SoundFamily::Call, true},
    {"Call10", SoundFamily::Call, true},
});

// Exact, case-sensitive lookup; anything not in the table means silence.
std::optional<ToastSound> find_toast_sound(const std::optional<std::string>& name);

struct ToastContent {
  std::string title;
  std::optional<std::string> body;
  std::optional<ToastSound> sound;  // none: silent
  std::optional<std::string> icon;
};

ToastContent compose_toast(const NotificationOptions& options, std::string_view product_name);

}  // namespace mirvel::notification
