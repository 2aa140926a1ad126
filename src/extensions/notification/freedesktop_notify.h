// The Linux form of a notification: the arguments of the freedesktop Notify
// call. The application identifier names the sender and its desktop entry;
// each sound family maps to a sound of the freedesktop sound theme, and a
// silent notification asks the server not to play one. Every notification
// carries the default action, so a click on it can open the client.
#pragma once

#include <string_view>

#include "extensions/notification/toast_content.h"
#include "platform/backend.h"

namespace mirvel::notification {

// "message-new-instant", "message-new-email", "alarm-clock-elapsed", "phone-incoming-call".
std::string_view freedesktop_sound_name(SoundFamily family);

// The action a server invokes when the notification itself is clicked, and
// the label a server that lists actions shows for it.
inline constexpr std::string_view kDefaultAction = "default";
inline constexpr std::string_view kDefaultActionLabel = "Open MIRVEL";

// The body is passed as plain text; a backend whose server renders markup
// escapes it there.
platform::FreedesktopNotify build_freedesktop_notify(const ToastContent& content, std::string_view identifier);

}  // namespace mirvel::notification
