// A parsed version prints its core back as three plain decimal numbers, and
// "core[-pre][+build]" reparses to the same version.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "util/semver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto version = mirvel::parse_semver(text);
  if (!version) {
    if (version.error().message.empty()) std::abort();
    return 0;
  }
  std::string rebuilt = version->core_text();
  if (!version->pre_release.empty()) rebuilt += "-" + version->pre_release;
  if (!version->build.empty()) rebuilt += "+" + version->build;
  if (rebuilt != text) std::abort();
  const auto again = mirvel::parse_semver(rebuilt);
  if (!again || !(*again == *version)) std::abort();
  return 0;
}
