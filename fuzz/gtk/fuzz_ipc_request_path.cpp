// The request path taken from a page's ipc:// address: always a path that
// starts with "/", holds no query or fragment, and is copied unchanged from
// the address.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/gtk/request_path.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view uri(reinterpret_cast<const char*>(data), size);
  auto path = mirvel::platform::gtk::request_path(uri);
  if (path.empty() || path.front() != '/') std::abort();
  if (path.find_first_of("?#") != std::string_view::npos) std::abort();
  if (path != "/" && uri.find(path) == std::string_view::npos) std::abort();
  return 0;
}
