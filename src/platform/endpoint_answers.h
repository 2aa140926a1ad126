// Rules both backends' bridge endpoints follow, whatever carries the request:
// how large a body may be, which header values may pass, and the plain-text
// answer the endpoint gives when it answers by itself. Pure, so it builds
// with every backend.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/backend.h"

namespace mirvel::platform {

// Largest request body accepted; a larger one is answered 413.
inline constexpr std::size_t kMaxEndpointBodyBytes = std::size_t{256} * 1024 * 1024;

// False for text with CR, LF or NUL, which would split or end a header.
bool is_header_safe(std::string_view text);

// An answer the page can read like every other one of the endpoint.
EndpointResponse plain_text_answer(int status, std::string_view text);

}  // namespace mirvel::platform
