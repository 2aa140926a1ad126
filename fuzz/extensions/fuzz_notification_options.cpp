// Any text is decoded or refused with a reason, never a crash. Decoded
// options written back out decode to the same visible content. The same text
// as the options of a local notify request through the real client (bridge,
// policy, extension on the headless backend) gets exactly one answer that a
// page can read.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/bridge_host.h"
#include "config/access_policy.h"
#include "config/app_config.h"
#include "extensions/notification/notification_extension.h"
#include "extensions/notification/options_decoder.h"
#include "extensions/notification/strict_json.h"
#include "extensions/notification/toast_content.h"
#include "extensions/notification/toast_xml.h"
#include "platform/headless/headless_backend.h"
#include "shell/app.h"

namespace {

using namespace mirvel;

std::shared_ptr<const shell::AppContext> client_context() {
  static const auto context = [] {
    auto made = std::make_shared<shell::AppContext>();
    made->config = config::create_app_config("https://app.mirvel.io/", "io.mirvel.app").value();
    made->package_info = config::create_package_info().value();
    made->access_policy = policy::create_access_policy().value();
    return made;
  }();
  return context;
}

void check_decoder(std::string_view text) {
  using namespace notification;
  const auto options = decode_notification_options(text);
  if (!options) {
    if (options.error().message.empty()) std::abort();
    // The reason goes into an answer: it must be writable as JSON.
    (void)shell::Json::parse(shell::InvokeAnswer::error_text(options.error().message).json);
    return;
  }
  // A text that decodes is valid JSON, and the parsed value decodes the same way.
  const auto read = read_json_noting_duplicates(text);
  if (!read) std::abort();
  const auto again = decode_notification_options_value(read->value);
  if (!again || again->title != options->title || again->body != options->body || again->id != options->id)
    std::abort();
  const ToastContent content = compose_toast(*options, "MIRVEL");
  const auto toast = build_toast_xml(content, "io.mirvel.app");
  // Escaping leaves no raw markup from the page in the document.
  if (content.title.find('<') != std::string::npos && toast.xml.find("<text>" + content.title) != std::string::npos)
    std::abort();
}

void check_client(std::string_view text) {
  platform::HeadlessBackend backend;
  auto builder = shell::Builder::create(backend);
  builder->add_extension(std::make_unique<notification::NotificationExtension>());
  builder->page_bridge(std::make_unique<bridge::BridgeHost>());
  int answers = 0;
  std::optional<platform::EndpointResponse> response;
  builder->setup([&](shell::AppHandle& app) -> Result<void> {
    platform::EndpointRequest request;
    request.method = "POST";
    request.path = "/plugin%3Anotification%7Cnotify";
    request.headers = {{"Content-Type", "application/json"}, {"Bridge-Callback", "1"}, {"Bridge-Error", "2"},
                       {"Bridge-Invoke-Key", app.invoke_key()}, {"Origin", "http://mirvel.localhost"}};
    const std::string body = "{\"options\":" + std::string(text) + "}";
    request.body.assign(body.begin(), body.end());
    request.webview_label = "main";
    backend.deliver_endpoint_request(std::move(request), [&](platform::EndpointResponse given) {
      ++answers;
      response = std::move(given);
    });
    app.exit(0);
    return {};
  });
  auto app = builder->build(client_context());
  if (!app || (*app)->run() != 0 || answers != 1) std::abort();
  // A parsed request is answered through the bridge with a JSON body; that
  // the command threw (and the bridge contained it) is a fault all the same.
  if (response->status != 200) return;
  const auto answer = shell::Json::parse(response->body);
  if (answer.is_string() && answer.get<std::string>().starts_with("Command notify failed")) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_decoder(text);
  check_client(text);
  return 0;
}
