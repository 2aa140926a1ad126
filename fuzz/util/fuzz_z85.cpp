// Decoding refuses or yields bytes that encode back to the same text;
// encoding any multiple of 4 bytes decodes back to them.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "util/z85.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto bytes = mirvel::z85::decode(text)) {
    if (mirvel::z85::encode(*bytes) != text) std::abort();
  }
  const std::span<const std::uint8_t> whole(data, size - size % 4);
  const auto encoded = mirvel::z85::encode(whole);
  if (!encoded) std::abort();
  const auto decoded = mirvel::z85::decode(*encoded);
  if (!decoded || !std::equal(decoded->begin(), decoded->end(), whole.begin(), whole.end())) std::abort();
  return 0;
}
