// The fallback channel's message parser and the scripts built from what it
// reads. Input: <document URL>\n<posted text>.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bridge/fallback_answers.h"
#include "bridge/fallback_message_parser.h"
#include "bridge/json_text.h"
#include "bridge/page_call_scripts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mirvel;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto line_end = input.find('\n');
  const std::string_view url = input.substr(0, line_end);
  const std::string_view text = line_end == std::string_view::npos ? std::string_view() : input.substr(line_end + 1);

  auto parsed = bridge::parse_fallback_message(text, url);
  if (!parsed) {
    (void)bridge::console_error_script(parsed.error().message);
    return 0;
  }
  // Echo the payload back as the answer, as a command could.
  const std::string payload = bridge::json_text(std::get<shell::Json>(parsed->body));
  (void)bridge::fallback_answer_script(parsed->callback, parsed->error,
                                       shell::InvokeAnswer{shell::InvokeAnswer::Kind::OkJson, payload, {}});
  (void)bridge::json_argument(payload, payload.size());  // the literal fallback of a too-long JSON.parse call
  return 0;
}
