#include <string>
#include <vector>

#include "platform/backend.h"

namespace mirvel::platform {

namespace {
void append_utf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Windows command lines are UTF-16 that nothing checks: a lone surrogate
// becomes U+FFFD, so every argument is valid UTF-8 from here on.
std::string utf8_from_utf16(const wchar_t* text) {
  constexpr char32_t kReplacement = 0xFFFD;
  std::string out;
  for (const wchar_t* at = text; *at != L'\0'; ++at) {
    const auto unit = static_cast<char32_t>(static_cast<std::uint16_t>(*at));
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      const auto next = static_cast<char32_t>(static_cast<std::uint16_t>(at[1]));
      if (next >= 0xDC00 && next <= 0xDFFF) {
        append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
        ++at;
      } else {
        append_utf8(out, kReplacement);
      }
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      append_utf8(out, kReplacement);
    } else {
      append_utf8(out, unit);
    }
  }
  return out;
}
}  // namespace

std::vector<std::string> arguments_from_wide(int argc, const wchar_t* const* argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i)
    if (argv[i] != nullptr) arguments.push_back(utf8_from_utf16(argv[i]));
  return arguments;
}

}  // namespace mirvel::platform
