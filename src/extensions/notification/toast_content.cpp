/*
 * Reduces decoded options to what a toast shows.
 */
#include "extensions/notification/toast_content.h"

namespace mirvel::notification {

std::optional<ToastSound> find_toast_sound(const std::optional<std::string>& name) {
  if (!name) return std::nullopt;
  for (const auto& sound : kToastSounds) {
    if (sound.name == *name) return sound;
  }
  return std::nullopt;
}

// Only an absent title falls back to the product name; an empty one stays empty. An unknown sound
// name ends up like no name: silent.
ToastContent compose_toast(const NotificationOptions& options, std::string_view product_name) {
  return ToastContent{
      .title = options.title.value_or(std::string(product_name)),
      .body = options.body,
      .sound = find_toast_sound(options.sound),
      .icon = options.icon,
  };
}

}  // namespace mirvel::notification
