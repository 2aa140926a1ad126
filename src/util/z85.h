// Z85 (ZeroMQ Base-85): every 4 bytes, read big-endian, become 5 characters,
// most significant digit first.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mirvel::z85 {

// Input length must be a multiple of 4; returns nullopt otherwise.
std::optional<std::string> encode(std::span<const std::uint8_t> bytes);
// Input length must be a multiple of 5 and use only the Z85 alphabet; a group
// whose value does not fit in 32 bits (e.g. "%nSc1" and above) is refused too.
std::optional<std::vector<std::uint8_t>> decode(std::string_view text);

}  // namespace mirvel::z85
