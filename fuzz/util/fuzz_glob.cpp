// The input is split at its first NUL byte (or in the middle when there is
// none) into a pattern and a label; compiling and matching must neither
// crash nor hang, and matching agrees with simple properties of patterns.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "util/glob.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t split = input.find('\0');
  const bool has_separator = split != std::string_view::npos;
  if (!has_separator) split = input.size() / 2;
  const std::string_view pattern = input.substr(0, split);
  const std::string_view text = input.substr(has_separator ? split + 1 : split);

  const auto glob = mirvel::GlobPattern::compile(pattern);
  if (!glob) {
    if (glob.error().message.empty()) std::abort();
    return 0;
  }
  if (glob->text() != pattern) std::abort();
  const bool matched = glob->matches(text);
  // A pattern without any special character matches only itself.
  if (pattern.find_first_of("*?[\\") == std::string_view::npos && matched != (pattern == text)) std::abort();
  if (pattern.find_first_of("*?[\\") == std::string_view::npos && !glob->matches(pattern)) std::abort();
  // Appending a star accepts any extension of a match.
  const auto extended = mirvel::GlobPattern::compile(std::string(pattern) + "*");
  if (!extended) std::abort();
  if (matched && !extended->matches(std::string(text) + "x.y")) std::abort();
  return 0;
}
