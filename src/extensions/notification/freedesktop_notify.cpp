/*
 * Maps a composed toast to the arguments of a freedesktop Notify call. The builder fills the
 * record field by field and asks freedesktop_sound_name for the sound when the toast has one.
 */
#include "extensions/notification/freedesktop_notify.h"

#include <string>

namespace mirvel::notification {

std::string_view freedesktop_sound_name(SoundFamily family) {
  switch (family) {
    case SoundFamily::Mail:
      return "message-new-email";
    case SoundFamily::Reminder:
    case SoundFamily::Alarm:
      return "alarm-clock-elapsed";
    case SoundFamily::Call:
      return "phone-incoming-call";
    // These families share the sound returned after the switch, which also covers a value outside
    // the enumeration.
    case SoundFamily::Default:
    case SoundFamily::InstantMessage:
    case SoundFamily::TextMessage:
      break;
  }
  return "message-new-instant";
}

platform::FreedesktopNotify build_freedesktop_notify(const ToastContent& content, std::string_view identifier) {
  platform::FreedesktopNotify notify;
  notify.app_name = std::string(identifier);
  // An absent icon, like an absent body below, becomes an empty string.
  notify.app_icon = content.icon.value_or("");
  notify.summary = content.title;
  notify.body = content.body.value_or("");
  // A click on the notification itself brings the client forward.
  notify.actions = {std::string(kDefaultAction), std::string(kDefaultActionLabel)};
  notify.hints.emplace_back("desktop-entry", std::string(identifier));
  if (content.sound) {
    notify.hints.emplace_back("sound-name", std::string(freedesktop_sound_name(content.sound->family)));
  } else {
    // Exactly one of the two sound hints is added, so they never contradict each other.
    notify.hints.emplace_back("suppress-sound", true);
  }
  return notify;
}

}  // namespace mirvel::notification
