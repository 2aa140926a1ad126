#include <filesystem>
#include <system_error>

#include "platform/backend.h"

namespace mirvel::platform {

std::string current_executable_dir() {
  std::error_code error;
  std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return executable.parent_path().string();
}

}  // namespace mirvel::platform
