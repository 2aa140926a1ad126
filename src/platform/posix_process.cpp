#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/backend.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace mirvel::platform {

std::string current_executable_dir() {
  std::error_code error;
  std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return executable.parent_path().string();
}

void release_free_memory() {
#if defined(__GLIBC__)
  // Every arena, not only the top of the main heap.
  malloc_trim(0);
#endif
}

}  // namespace mirvel::platform
