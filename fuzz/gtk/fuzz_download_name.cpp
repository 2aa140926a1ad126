// A file name suggested by the page: whatever it is, the safe name and its
// numbered forms are one non-empty, valid UTF-8 file name that is not hidden,
// holds no separator or control character and fits the file-name limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/gtk/download_name.h"

namespace {
void check(const std::string& name) {
  if (name.empty() || name.size() > 255 || name.front() == '.' || name.front() == ' ') std::abort();
  for (std::size_t at = 0; at < name.size();) {
    auto lead = static_cast<unsigned char>(name[at]);
    std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (length == 0 || at + length > name.size()) std::abort();
    for (std::size_t i = 1; i < length; ++i)
      if ((static_cast<unsigned char>(name[at + i]) & 0xC0) != 0x80) std::abort();
    if (lead < 0x20 || lead == 0x7F || lead == '/' || lead == '\\') std::abort();
    at += length;
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mirvel::platform::gtk;
  std::string_view suggested(reinterpret_cast<const char*>(data), size);
  std::string safe = safe_download_name(suggested);
  if (safe.size() > kMaxDownloadNameBytes) std::abort();
  check(safe);
  if (safe_download_name(safe) != safe) std::abort();  // already safe names stay as they are
  for (unsigned number : {1u, 42u, kMaxDownloadNumber}) {
    std::string numbered = numbered_download_name(safe, number);
    check(numbered);
    if (numbered == safe) std::abort();
  }
  return 0;
}
