// The kept allow list, read as whatever the file holds: every origin kept is
// storable, and writing the list out and reading it back gives the same list.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/gtk/media_allow_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mirvel::platform::gtk;
  auto list = parse_media_allow_list(std::string_view(reinterpret_cast<const char*>(data), size));
  for (const auto* origins : {&list.microphone, &list.camera})
    for (const auto& origin : *origins)
      if (!storable_origin(origin)) std::abort();
  auto text = format_media_allow_list(list);
  if (text.size() > kMaxAllowListBytes) return 0;  // a list this long is not read back
  if (parse_media_allow_list(text) != list) std::abort();
  return 0;
}
