// The bridge endpoint's request parser, the reading of a JSON body that it
// only checks, and the response built from what it reports. Input: the
// request as text,
//   <path>\n<name>: <value>\n...\n\n<body>
// so that the fuzzer can shape the path, any headers and the body.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bridge/endpoint_request_parser.h"
#include "bridge/endpoint_responses.h"
#include "bridge/json_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mirvel;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  platform::EndpointRequest request;
  request.method = "POST";
  request.webview_label = "main";

  auto line_end = text.find('\n');
  request.path = std::string(text.substr(0, line_end));
  text = line_end == std::string_view::npos ? std::string_view() : text.substr(line_end + 1);
  while (!text.empty()) {
    line_end = text.find('\n');
    const std::string_view line = text.substr(0, line_end);
    text = line_end == std::string_view::npos ? std::string_view() : text.substr(line_end + 1);
    if (line.empty()) break;
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view value = line.substr(colon + 1);
    if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  request.body.assign(text.begin(), text.end());

  auto parsed = bridge::parse_endpoint_request(std::move(request));
  if (!parsed) {
    (void)bridge::failure_response(parsed.error().message);
    return 0;
  }
  // A JSON body was only checked; what the dispatch builds once the request
  // is admitted must then read, and as the library reads it.
  if (parsed->json_text) {
    const std::string_view json = bridge::bytes_text(*parsed->json_text);
    auto value = bridge::parse_page_json(json);
    if (!value || *value != shell::Json::parse(json)) __builtin_trap();
    parsed->body = std::move(value).value();
  }
  // What a command would do with the arguments: read them back as JSON text.
  if (const auto* json = std::get_if<shell::Json>(&parsed->body)) {
    (void)bridge::answer_response(shell::InvokeAnswer{shell::InvokeAnswer::Kind::OkJson, bridge::json_text(*json), {}});
  }
  (void)bridge::answer_response(shell::InvokeAnswer::error_text(bridge::json_text(shell::Json(parsed->command))));
  return 0;
}
