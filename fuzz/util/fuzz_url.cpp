// Any byte string either parses or is refused with a message; a parsed URL
// keeps its invariants and its serialized form parses back to itself.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "util/url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto url = mirvel::parse_url(text);
  if (!url) {
    if (url.error().message.empty()) std::abort();
    return 0;
  }
  if (url->scheme.empty()) std::abort();
  const bool web = url->scheme == "http" || url->scheme == "https";
  if (web && (url->host.empty() || url->path.empty() || url->path[0] != '/')) std::abort();
  if (web && url->port && *url->port == (url->scheme == "http" ? 80 : 443)) std::abort();
  for (char c : url->scheme + url->host)
    if (c >= 'A' && c <= 'Z') std::abort();
  const auto again = mirvel::parse_url(url->serialize());
  if (!again || !(*again == *url)) std::abort();
  return 0;
}
