// The kernel's cryptographic random source.
#pragma once

#include <cstdint>
#include <span>

namespace mirvel::platform::gtk {

// Fills every byte or reports failure; never returns partly filled on success.
bool fill_from_kernel_random(std::span<std::uint8_t> out);

}  // namespace mirvel::platform::gtk
