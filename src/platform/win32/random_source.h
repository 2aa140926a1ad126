// The system's cryptographic random source: ProcessPrng where the system has
// it, BCryptGenRandom's system generator where it does not (Windows before
// 10, Wine).
#pragma once

#include <cstdint>
#include <span>

namespace mirvel::platform::win32 {

// Fills every byte or reports failure; never returns partly filled on success.
bool fill_random_bytes(std::span<std::uint8_t> out);

// Which of the two fills the bytes in this process, for diagnostics.
const char* random_source_name();

}  // namespace mirvel::platform::win32
