// A new-window address the page asks for: only text that starts with
// http:// or https:// and holds no space or control character may ever be
// handed to the default browser.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/external_address.h"

namespace {
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view address(reinterpret_cast<const char*>(data), size);
  if (!mirvel::platform::opens_in_default_browser(address)) return 0;
  if (!starts_with_ignoring_case(address, "http://") && !starts_with_ignoring_case(address, "https://")) std::abort();
  for (unsigned char c : address)
    if (c <= 0x20 || c == 0x7F) std::abort();
  return 0;
}
