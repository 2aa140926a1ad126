/*
 * Encodes one host-name label with the Punycode algorithm. The UTF-8 is decoded to code points,
 * the ASCII ones are copied out first, and the others follow in rising code point order, each
 * written as a variable-length number that counts the steps since the previous insertion. The
 * digit thresholds are retuned after every insertion, and a decoder repeats the same arithmetic,
 * so the constants and the order of steps must not change.
 */
#include "util/punycode.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

namespace mirvel::punycode {
namespace {

constexpr std::uint32_t kBase = 36;
constexpr std::uint32_t kTMin = 1;
constexpr std::uint32_t kTMax = 26;
constexpr std::uint32_t kSkew = 38;
constexpr std::uint32_t kDamp = 700;
constexpr std::uint32_t kInitialBias = 72;
constexpr std::uint32_t kInitialN = 0x80;

char digit(std::uint32_t value) {
  return static_cast<char>(value < 26 ? 'a' + value : '0' + (value - 26));
}

// `points` counts the code points placed so far, including the one just written, so it is at least
// 1 and the division is defined.
std::uint32_t adapt(std::uint32_t delta, std::uint32_t points, bool first) {
  delta = first ? delta / kDamp : delta / 2;
  delta += delta / points;
  std::uint32_t k = 0;
  while (delta > ((kBase - kTMin) * kTMax) / 2) {
    delta /= kBase - kTMin;
    k += kBase;
  }
  return k + (kBase - kTMin + 1) * delta / (delta + kSkew);
}

// Code points of valid UTF-8 (no overlong forms, surrogates or values above
// U+10FFFF); nothing when the text is not that.
bool decode_utf8(std::string_view text, std::vector<std::uint32_t>& out) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    std::uint32_t value = 0;
    std::uint32_t minimum = 0;
    if (lead < 0x80) length = 1, value = lead;
    else if ((lead & 0xE0) == 0xC0) length = 2, value = lead & 0x1F, minimum = 0x80;
    else if ((lead & 0xF0) == 0xE0) length = 3, value = lead & 0x0F, minimum = 0x800;
    else if ((lead & 0xF8) == 0xF0) length = 4, value = lead & 0x07, minimum = 0x10000;
    else return false;
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      value = (value << 6) | (next & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
    out.push_back(value);
    i += length;
  }
  return true;
}

}  // namespace

Result<std::string> encode_label(std::string_view utf8_label) {
  std::vector<std::uint32_t> input;
  if (!decode_utf8(utf8_label, input)) return make_error("not valid UTF-8");
  std::string out;
  for (std::uint32_t c : input)
    if (c < 0x80) out.push_back(static_cast<char>(c));
  const std::uint32_t basic = static_cast<std::uint32_t>(out.size());
  if (basic == input.size()) return out;
  // The hyphen separates the ASCII part from the digits; a label without ASCII characters gets
  // none.
  if (basic > 0) out.push_back('-');

  std::uint32_t n = kInitialN;
  std::uint32_t delta = 0;
  std::uint32_t bias = kInitialBias;
  std::uint32_t handled = basic;
  constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
  while (handled < input.size()) {
    // Every code point below n is already handled, so while some remain this search finds one.
    std::uint32_t next = kMax;
    for (std::uint32_t c : input)
      if (c >= n) next = std::min(next, c);
    // Compared by division because the product itself could wrap.
    if (next - n > (kMax - delta) / (handled + 1)) return make_error("label too long to encode");
    delta += (next - n) * (handled + 1);
    n = next;
    for (std::uint32_t c : input) {
      if (c < n && ++delta == 0) return make_error("label too long to encode");
      if (c != n) continue;
      // For "ü" alone delta is 0xFC - 0x80 = 124. With t = 1 the first digit is 1 + 123 % 35 = 19,
      // "t", leaving 3; the next is 3, "d", leaving 0; 0 is below t = 26, so "a" ends it:
      // "xn--tda".
      std::uint32_t q = delta;
      for (std::uint32_t k = kBase;; k += kBase) {
        const std::uint32_t t = k <= bias ? kTMin : k >= bias + kTMax ? kTMax : k - bias;
        if (q < t) break;
        out.push_back(digit(t + (q - t) % (kBase - t)));
        q = (q - t) / (kBase - t);
      }
      out.push_back(digit(q));
      bias = adapt(delta, handled + 1, handled == basic);
      delta = 0;
      ++handled;
    }
    ++delta;
    ++n;
  }
  return "xn--" + out;
}

}  // namespace mirvel::punycode
