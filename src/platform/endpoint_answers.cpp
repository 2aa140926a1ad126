/*
 * Checks header text byte by byte and builds plain-text answers that carry the same headers
 * whatever their status.
 */
#include "platform/endpoint_answers.h"

namespace mirvel::platform {

bool is_header_safe(std::string_view text) {
  for (char c : text)
    if (c == '\r' || c == '\n' || c == '\0') return false;
  // Empty text passes, as do other control characters such as tab.
  return true;
}

EndpointResponse plain_text_answer(int status, std::string_view text) {
  return EndpointResponse{status,
                          {{"Content-Type", "text/plain"},
                           {"Access-Control-Allow-Origin", "*"},
                           {"Access-Control-Expose-Headers", "Bridge-Response"}},
                          std::vector<std::uint8_t>(text.begin(), text.end())};
}

}  // namespace mirvel::platform
