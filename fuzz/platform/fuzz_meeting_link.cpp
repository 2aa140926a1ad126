// Whatever link another program hands over, what comes out is an address on
// the service's origin whose path cannot climb out of the root, and never
// carries a byte a browser would not send as is.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/meeting_link.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::string_view service = "https://app.mirvel.io/";
  std::string_view link(reinterpret_cast<const char*>(data), size);
  auto address = mirvel::platform::service_address_for_link(link, service);
  if (!address) {
    if (address.error().message.empty()) std::abort();
    return 0;
  }
  // The limit is the link's as given; the address may be longer.
  if (link.size() > mirvel::platform::kMaxLinkBytes) std::abort();
  const std::string& out = *address;
  if (out.rfind(service, 0) != 0) std::abort();
  for (char c : out) {
    auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7f || c == '\\') std::abort();
  }
  std::string_view path = std::string_view(out).substr(service.size() - 1);
  path = path.substr(0, path.find_first_of("?#"));
  if (path.find("/../") != std::string_view::npos || path.ends_with("/..") ||
      path.find("/./") != std::string_view::npos)
    std::abort();
  // The result is itself a link on the service's site that maps to itself,
  // when it is not too long to be one.
  if (out.size() > mirvel::platform::kMaxLinkBytes) return 0;
  auto again = mirvel::platform::service_address_for_link(out, service);
  if (!again || *again != out) std::abort();
  return 0;
}
