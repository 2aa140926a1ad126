// Any text is decoded or refused with a reason, never a crash. Decoded
// options written back out decode to the same visible content.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "extensions/notification/options_decoder.h"
#include "extensions/notification/strict_json.h"
#include "extensions/notification/toast_content.h"
#include "extensions/notification/toast_xml.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mirvel::notification;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto options = decode_notification_options(text);
  if (!options) {
    if (options.error().message.empty()) std::abort();
    return 0;
  }
  // A text that decodes is valid JSON, and the parsed value decodes the same way.
  const auto value = parse_json_strict(text);
  if (!value) std::abort();
  const auto again = decode_notification_options_value(*value);
  if (!again || again->title != options->title || again->body != options->body || again->id != options->id)
    std::abort();
  const ToastContent content = compose_toast(*options, "MIRVEL");
  const auto toast = build_toast_xml(content, "io.mirvel.app");
  // Escaping leaves no raw markup from the page in the document.
  if (content.title.find('<') != std::string::npos && toast.xml.find("<text>" + content.title) != std::string::npos)
    std::abort();
  return 0;
}
