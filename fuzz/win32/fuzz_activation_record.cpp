// The record a later start sends to the running client: any bytes from the
// session. A record that is taken is exactly the one its request encodes to,
// so nothing in it is skipped or read past its end.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/win32/activation_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mirvel::platform::win32;
  auto request = decode_activation(std::span(data, size));
  if (!request) return 0;
  auto again = encode_activation(*request);
  if (!again || again->size() != size || !std::equal(again->begin(), again->end(), data)) std::abort();
  return 0;
}
