/*
 * Parses the address and compares its parts exactly, since a text prefix would also match longer
 * host names.
 */
#include "platform/win32/endpoint_address.h"

#include "util/url.h"

namespace mirvel::platform::win32 {

std::optional<std::string> endpoint_path(std::string_view uri) {
  auto url = parse_url(uri);
  if (!url || url->scheme != "http" || url->host != "ipc.localhost" || url->port) return std::nullopt;
  return url->path;
}

}  // namespace mirvel::platform::win32
