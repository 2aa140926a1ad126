#include "platform/win32/random_source.h"

// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include <algorithm>
#include <limits>

namespace mirvel::platform::win32 {

namespace {

// Documented to fill the whole buffer and never fail.
using ProcessPrngFunction = BOOL(WINAPI*)(PBYTE data, SIZE_T size);

ProcessPrngFunction find_process_prng() {
  // From System32 only, never from the program's folder; kept loaded for the
  // life of the process.
  HMODULE module = LoadLibraryExW(L"bcryptprimitives.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) return nullptr;
  FARPROC found = GetProcAddress(module, "ProcessPrng");
  return reinterpret_cast<ProcessPrngFunction>(reinterpret_cast<void*>(found));
}

ProcessPrngFunction process_prng() {
  static const ProcessPrngFunction function = find_process_prng();
  return function;
}

bool fill_from_bcrypt(std::span<std::uint8_t> out) {
  constexpr std::size_t kMaxChunk = std::numeric_limits<ULONG>::max();
  while (!out.empty()) {
    std::size_t chunk = std::min(out.size(), kMaxChunk);
    NTSTATUS status = BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(chunk), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (!BCRYPT_SUCCESS(status)) return false;
    out = out.subspan(chunk);
  }
  return true;
}

}  // namespace

bool fill_random_bytes(std::span<std::uint8_t> out) {
  if (out.empty()) return true;
  if (ProcessPrngFunction function = process_prng()) return function(out.data(), out.size()) != FALSE;
  return fill_from_bcrypt(out);
}

const char* random_source_name() { return process_prng() ? "ProcessPrng" : "BCryptGenRandom"; }

}  // namespace mirvel::platform::win32
