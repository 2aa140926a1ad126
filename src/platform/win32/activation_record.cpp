/*
 * Turns an InstanceRequest into one flat byte record and back. Both directions apply the same link
 * rules, so a record encoded here decodes to the same background flag and link. Decoding checks
 * size, version, flags and length before it copies the link, and returns nothing at the first
 * mismatch.
 */
#include "platform/win32/activation_record.h"

#include <string>
#include <string_view>

namespace mirvel::platform::win32 {

namespace {
constexpr std::uint8_t kVersion = 1;
constexpr std::uint8_t kBackgroundFlag = 0x1;
constexpr std::uint8_t kLinkFlag = 0x2;

// Well-formed UTF-8 as the Unicode standard defines it (no overlong forms,
// no surrogates, nothing above U+10FFFF), and no NUL.
bool is_utf8_without_nul(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead == 0) return false;
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    // The range allowed for the second byte only; later bytes take 0x80 to 0xBF. After 0xE0 the
    // low bound is 0xA0, so E0 80 80, an overlong form, is refused; after 0xED the high bound 0x9F
    // keeps surrogates out.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text is refused here, before the loop could read past
    // it.
    if (text.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return false;
    }
    i += length;
  }
  return true;
}
}  // namespace

std::optional<std::vector<std::uint8_t>> encode_activation(const InstanceRequest& request) {
  const std::string link = request.link.value_or("");
  if (link.size() > kMaxActivationLink || !is_utf8_without_nul(link)) return std::nullopt;
  std::vector<std::uint8_t> record;
  record.reserve(kActivationHeaderSize + link.size());
  record.push_back(kVersion);
  // The link flag follows the optional, not the text: a present but empty link sets the flag with
  // length 0 and decodes as present again.
  record.push_back(
      static_cast<std::uint8_t>((request.background ? kBackgroundFlag : 0) | (request.link ? kLinkFlag : 0)));
  const auto length = static_cast<std::uint32_t>(link.size());
  // Low byte first: a length of 300 (0x12C) is written as 2C 01 00 00.
  for (int shift = 0; shift < 32; shift += 8) record.push_back(static_cast<std::uint8_t>(length >> shift));
  record.insert(record.end(), link.begin(), link.end());
  return record;
}

std::optional<InstanceRequest> decode_activation(std::span<const std::uint8_t> record) {
  if (record.size() < kActivationHeaderSize || record.size() > kMaxActivationRecord) return std::nullopt;
  if (record[0] != kVersion) return std::nullopt;
  const std::uint8_t flags = record[1];
  if ((flags & ~(kBackgroundFlag | kLinkFlag)) != 0) return std::nullopt;
  std::uint32_t length = 0;
  for (int k = 0; k < 4; ++k) length |= static_cast<std::uint32_t>(record[2 + k]) << (8 * k);
  // The length must match the remaining bytes exactly, so neither a cut-off link nor trailing
  // bytes pass: a 10-byte record must state 4.
  if (length != record.size() - kActivationHeaderSize) return std::nullopt;
  if ((flags & kLinkFlag) == 0 && length != 0) return std::nullopt;
  InstanceRequest request;
  request.background = (flags & kBackgroundFlag) != 0;
  if ((flags & kLinkFlag) != 0) {
    std::string link(record.begin() + kActivationHeaderSize, record.end());
    if (!is_utf8_without_nul(link)) return std::nullopt;
    request.link = std::move(link);
  }
  return request;
}

}  // namespace mirvel::platform::win32
