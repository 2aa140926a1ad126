// Where the running executable lies, for the toast identity rule.
#pragma once

#include <string>

namespace mirvel::notification {

// The directory of the running executable; empty when it cannot be found.
std::string current_executable_dir();

}  // namespace mirvel::notification
