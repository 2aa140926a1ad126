// The path of a custom-scheme request address exactly as the page wrote it:
// percent-encoding kept, query and fragment left out. Pure text work, so it
// can be fuzzed without a desktop.
#pragma once

#include <string>
#include <string_view>

namespace mirvel::platform::gtk {

// "ipc://localhost/plugin%3Aevent%7Clisten?x#y" -> "/plugin%3Aevent%7Clisten".
// An address without a path (or without "://") gives "/".
std::string request_path(std::string_view uri);

}  // namespace mirvel::platform::gtk
