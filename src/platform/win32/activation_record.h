// The record a later start hands to the running instance (WM_COPYDATA):
//   byte 0      version (1)
//   byte 1      flags: bit 0 background, bit 1 a link follows; the rest 0
//   bytes 2..5  the link's length in bytes, little-endian (0 without a link)
//   then        the link, UTF-8 without NUL, at most kMaxActivationLink bytes
// Nothing follows. The receiver reads it as outside input: any other shape
// is refused whole. No Windows header, so it builds and fuzzes anywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/backend.h"

namespace mirvel::platform::win32 {

inline constexpr std::size_t kActivationHeaderSize = 6;
inline constexpr std::size_t kMaxActivationLink = 8192;
inline constexpr std::size_t kMaxActivationRecord = kActivationHeaderSize + kMaxActivationLink;

// Empty when the link is too long or not UTF-8 without NUL: such a request
// cannot be handed over.
std::optional<std::vector<std::uint8_t>> encode_activation(const InstanceRequest& request);

std::optional<InstanceRequest> decode_activation(std::span<const std::uint8_t> record);

}  // namespace mirvel::platform::win32
