// Decoding never fails and always yields valid UTF-8; text that is already
// valid UTF-8 survives an encode/decode round trip.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "util/percent.h"

namespace {

// Independent strict UTF-8 check (code point based, not table based).
bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    std::uint32_t value = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2, value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, value = lead & 0x07;
    } else {
      return false;
    }
    // A sequence cut short by the end of the text is invalid; this check also keeps text[i + k]
    // below in bounds.
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto byte = static_cast<unsigned char>(text[i + k]);
      if ((byte & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
      value = (value << 6) | (byte & 0x3F);
    }
    static constexpr std::uint32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
    // kMinimum holds, by length, the smallest value that needs that many bytes: C0 80 yields 0,
    // under 0x80, and is refused as overlong. Surrogates are refused too.
    if (value < kMinimum[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string decoded = mirvel::percent::decode(text);
  if (!is_valid_utf8(decoded)) std::abort();
  const std::string repaired = mirvel::percent::to_valid_utf8(text);
  if (!is_valid_utf8(repaired)) std::abort();
  // Repair must keep valid text and must change invalid text, so both answers have to agree.
  if (is_valid_utf8(text) != (repaired == text)) std::abort();
  // Starts from repaired, not text: decode yields only valid UTF-8, so invalid input bytes could
  // not come back.
  if (mirvel::percent::decode(mirvel::percent::encode_component(repaired)) != repaired) std::abort();
  return 0;
}
