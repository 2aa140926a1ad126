/*
 * Answers the page's notification commands and supplies the script that goes with them. A "notify"
 * command runs through argument checks, decoding, the choice of an identifier and the building of
 * a payload for the target platform, which is then handed to the backend on its loop thread.
 * Errors in the options are answered to the page before anything is shown. The two permission
 * commands get fixed answers.
 */
#include "extensions/notification/notification_extension.h"

#include <array>
#include <cstring>
#include <limits>
#include <optional>
#include <random>

#include "mirvel/build_settings.h"
#include "platform/backend.h"
#include "extensions/notification/freedesktop_notify.h"
#include "extensions/notification/options_decoder.h"
#include "extensions/notification/strict_json.h"
#include "extensions/notification/toast_xml.h"
#include "mirvel/embedded/notification_polyfill.h"
#include "shell/app_handle.h"
#include "shell/contained.h"

namespace mirvel::notification {

namespace {

using shell::InvokeAnswer;
using shell::Json;

// Uses the backend's random source and falls back to std::random_device when that fails. Any
// pattern of the four bytes is accepted, so the identifier may be negative.
std::int32_t random_id(platform::Backend& backend) {
  std::array<std::uint8_t, 4> bytes{};
  if (!backend.fill_random(bytes)) {
    std::random_device device;
    // The device yields an unsigned int; the cast keeps its low eight bits.
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(device());
  }
  std::int32_t id = 0;
  std::memcpy(&id, bytes.data(), bytes.size());
  return id;
}

InvokeAnswer options_error(const std::string& reason) {
  return InvokeAnswer::error_text("invalid args `options` for command `notify`: " + reason);
}

InvokeAnswer notify(shell::AppHandle& app, const shell::Invocation& invocation) {
  const Json* args = invocation.args();
  if (!args) return options_error("the arguments are not a JSON object");
  auto found = args->find("options");
  if (found == args->end()) return options_error("the argument is missing");
  // Reading the arguments kept the later of two equal members; where the
  // page's text is at hand, look there for a member of the options object
  // given twice. The bridge has read this text already under its own
  // nesting bound, so no further bound is needed here.
  if (!invocation.json_text.empty()) {
    auto reading = read_json_noting_duplicates(invocation.json_text, std::numeric_limits<std::size_t>::max());
    if (!reading) return options_error(reading.error().message);
    if (auto duplicate = duplicate_option(reading->duplicates, "/options")) return options_error(duplicate->message);
  }
  // Decoding uses the arguments as already parsed; the second reading above serves only to find
  // duplicates.
  auto options = decode_notification_options_value(*found);
  if (!options) return options_error(options.error().message);
  // Must come before compose_toast, which takes the options with the identifier filled in.
  if (!options->id) options->id = random_id(app.backend());

  // Built in full on the calling thread, so the task posted below needs neither the options nor
  // the configuration.
  auto payload = build_notification_payload(compose_toast(*options, app.config().product_name), app.config());
  platform::Backend& backend = app.backend();
  // Showing is asynchronous in the backend; the answer does not wait for it.
  if (backend.on_loop_thread()) {
    backend.show_notification(std::move(payload));
  } else {
    (void)shell::post_contained(backend, [&backend, payload = std::move(payload)]() mutable {
      backend.show_notification(std::move(payload));
    });
  }
  return InvokeAnswer::ok(nullptr);
}

// As in the shortcut extension, an empty optional means an unknown command, while a failed one
// still yields an answer.
std::optional<InvokeAnswer> answer_command(shell::AppHandle& app, const shell::Invocation& invocation) {
  const std::string& command = invocation.command;
  if (command == "notify") return notify(app, invocation);
  // No prompt is involved: the answer is constant. This command answers with a text, the next one
  // with a boolean.
  if (command == "request_permission") return InvokeAnswer::ok("granted");
  if (command == "is_permission_granted") return InvokeAnswer::ok(true);
  return std::nullopt;
}

}  // namespace

platform::NotificationPayload build_notification_payload(const ToastContent& content,
                                                         const config::AppConfig& config) {
  // Outside a template the branch not taken is still compiled, so both builders must be declared,
  // and their results convert to the payload type, on each platform.
  if constexpr (build::targets_windows) {
    return build_toast_xml(content, toast_app_identity(config.identifier, platform::current_executable_dir()));
  } else {
    return build_freedesktop_notify(content, config.identifier);
  }
}

std::vector<std::string> NotificationExtension::page_scripts(shell::AppHandle&) const {
  // The embedded script is copied into a string that the caller owns.
  return {std::string(embedded::notification_polyfill_js)};
}

bool NotificationExtension::handle_command(shell::AppHandle& app, shell::Invocation& invocation) {
  auto answered = answer_command(app, invocation);
  if (!answered) return false;
  // Called at most once, since the answer is moved out; without a responder the notification is
  // still shown.
  if (invocation.respond) invocation.respond(std::move(*answered));
  return true;
}

}  // namespace mirvel::notification
