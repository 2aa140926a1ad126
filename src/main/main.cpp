// Process entry: no arguments, no environment, no files of its own.
#include <cstdio>

#include "main/startup.h"
#include "platform/backend.h"

int main() {
  auto backend = mirvel::platform::create_backend();
  if (!backend) {
    std::fprintf(stderr, "This build has no desktop backend (MIRVEL_PLATFORM=headless); configure with MIRVEL_PLATFORM=gtk.\n");
    return 1;
  }
  return mirvel::app::run_client(*backend);
}
