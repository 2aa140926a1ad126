/*
 * Gets the program's path from the C runtime on Windows and from /proc/self/exe elsewhere, then
 * drops the file name.
 */
#include "extensions/notification/executable_dir.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace mirvel::notification {

std::string current_executable_dir() {
#if defined(_WIN32)
  char* program = nullptr;
  if (_get_pgmptr(&program) != 0 || !program) return {};
  std::filesystem::path executable(program);
#else
  std::error_code error;
  // With an error_code the call reports failure instead of throwing.
  std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
#endif
  return executable.parent_path().string();
}

}  // namespace mirvel::notification
