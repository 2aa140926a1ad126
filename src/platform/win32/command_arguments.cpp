#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/win32/text_encoding.h"

namespace mirvel::platform {

// Windows command lines are UTF-16 that nothing checks; the conversion
// replaces a lone surrogate with U+FFFD, so every argument is valid UTF-8
// from here on.
std::vector<std::string> arguments_from_wide(int argc, const wchar_t* const* argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i)
    if (argv[i] != nullptr) arguments.push_back(win32::narrow(argv[i]));
  return arguments;
}

}  // namespace mirvel::platform
