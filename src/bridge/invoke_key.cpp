#include "bridge/invoke_key.h"

#include <cstdio>

namespace mirvel::bridge {

bool invoke_keys_match(std::string_view presented, std::string_view expected) {
  // Every byte of the expected key is visited whatever was presented.
  unsigned difference = presented.size() == expected.size() ? 0u : 1u;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const unsigned char given = i < presented.size() ? static_cast<unsigned char>(presented[i]) : 0u;
    difference |= given ^ static_cast<unsigned char>(expected[i]);
  }
  // The volatile read keeps the compiler from ending the loop early.
  volatile unsigned result = difference;
  return result == 0;
}

void report_wrong_invoke_key() {
  std::fwrite(kWrongInvokeKeyLine.data(), 1, kWrongInvokeKeyLine.size(), stderr);
  std::fflush(stderr);
}

}  // namespace mirvel::bridge
