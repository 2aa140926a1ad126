// The endpoint's command path taken from a web request's address: when the
// address is the endpoint's, always a path that starts with "/" and holds no
// query or fragment.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/win32/endpoint_address.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view uri(reinterpret_cast<const char*>(data), size);
  auto path = mirvel::platform::win32::endpoint_path(uri);
  if (!path) return 0;
  if (path->empty() || path->front() != '/') std::abort();
  if (path->find_first_of("?#") != std::string_view::npos) std::abort();
  return 0;
}
