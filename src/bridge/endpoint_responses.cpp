/*
 * Builds the endpoint's responses, each starting from the same CORS headers and adding its own
 * headers and body. The status tells whether a request got as far as an answer, not whether its
 * command succeeded: an error answer is also sent with 200, and the Bridge-Response header tells
 * the two apart.
 */
#include "bridge/endpoint_responses.h"

#include "bridge/endpoint_request_parser.h"
#include "bridge/http_fields.h"

namespace mirvel::bridge {

namespace {

platform::EndpointResponse with_cors(int status) {
  platform::EndpointResponse response;
  response.status = status;
  response.headers.reserve(4);  // the two CORS headers and at most two of the answer's
  response.headers.emplace_back("Access-Control-Allow-Origin", "*");
  // Scripts of another origin can read only a few standard headers unless others are exposed.
  // Without this line they could not see whether a 200 means "ok" or "error".
  response.headers.emplace_back("Access-Control-Expose-Headers", kResponseHeader);
  return response;
}

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

}  // namespace

platform::EndpointResponse preflight_response(const platform::HeaderList& request_headers) {
  auto response = with_cors(200);
  // The page's requests carry custom Bridge headers, which a browser sends across origins only
  // after the preflight has allowed them.
  response.headers.emplace_back("Access-Control-Allow-Headers", "*");
  // An engine that guards the private network asks this before a public
  // page reaches a local address; unanswered, the page's request is blocked.
  const std::string* private_network = find_header(request_headers, "Access-Control-Request-Private-Network");
  if (private_network != nullptr && equals_ignoring_ascii_case(*private_network, "true"))
    response.headers.emplace_back("Access-Control-Allow-Private-Network", "true");
  return response;
}

platform::EndpointResponse method_not_allowed_response() {
  auto response = with_cors(405);
  response.headers.emplace_back("Content-Type", "text/plain");
  response.body = bytes_of(kMethodNotAllowedText);
  return response;
}

platform::EndpointResponse failure_response(std::string_view text) {
  auto response = with_cors(500);
  response.headers.emplace_back("Content-Type", "text/plain");
  response.body = bytes_of(text);
  return response;
}

platform::EndpointResponse answer_response(shell::InvokeAnswer answer) {
  using Kind = shell::InvokeAnswer::Kind;
  auto response = with_cors(200);
  response.headers.emplace_back(std::string(kResponseHeader), answer.kind == Kind::Error ? "error" : "ok");
  // Only OkBytes uses the byte payload, which is moved into the body. Other kinds, errors
  // included, go out as JSON text.
  if (answer.kind == Kind::OkBytes) {
    response.headers.emplace_back("Content-Type", std::string(kOctetStream));
    response.body = std::move(answer.bytes);
  } else {
    response.headers.emplace_back("Content-Type", std::string(kJsonMediaType));
    response.body = bytes_of(answer.json);
  }
  return response;
}

}  // namespace mirvel::bridge
