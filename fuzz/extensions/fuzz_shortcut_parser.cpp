// Any text either parses or is refused with a message; a parsed shortcut has
// a known key and only modifier bits, and its canonical text reads back as
// the same shortcut.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "extensions/global_shortcut/shortcut_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mirvel::global_shortcut;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto shortcut = parse_shortcut(text);
  if (!shortcut) {
    if (shortcut.error().message.empty()) std::abort();
    return 0;
  }
  if (shortcut->code_name().empty()) std::abort();
  if ((shortcut->modifiers & ~kModifierMask) != 0) std::abort();
  if (shortcut->id() != ((shortcut->modifiers << 16) | shortcut->key)) std::abort();
  const auto again = parse_shortcut(shortcut->canonical_text());
  if (!again || !(*again == *shortcut)) std::abort();
  return 0;
}
