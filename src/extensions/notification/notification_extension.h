// The notification extension: the page's Notification polyfill and the
// commands "notify", "request_permission" and "is_permission_granted". This
// desktop keeps no permission state: the answer is always "granted". Every
// other command of the namespace is left to the bridge's "not found" answer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "extensions/notification/notification_options.h"
#include "extensions/notification/toast_content.h"
#include "platform/backend.h"
#include "shell/extension.h"

namespace mirvel::config {
struct AppConfig;
}

namespace mirvel::notification {

inline constexpr std::string_view kExtensionName = "notification";

// What the backend is asked to show for one notification on this build's
// desktop: a toast document on Windows, a freedesktop Notify call elsewhere.
platform::NotificationPayload build_notification_payload(const ToastContent& content,
                                                         const config::AppConfig& config);

class NotificationExtension final : public shell::Extension {
 public:
  NotificationExtension() = default;
  std::string_view name() const override { return kExtensionName; }
  std::vector<std::string> page_scripts(shell::AppHandle& app) const override;
  bool handle_command(shell::AppHandle& app, shell::Invocation& invocation) override;
};

}  // namespace mirvel::notification
