// Process entry: the command line goes to start-up as it is.
#include <cstdio>
#include <string>
#include <vector>

#include "main/startup.h"
#include "platform/backend.h"

int main(int argc, char** argv) {
  auto backend = mirvel::platform::create_backend();
  if (!backend) {
    std::fprintf(stderr,
                 "This build has no desktop backend (MIRVEL_PLATFORM=headless); configure with MIRVEL_PLATFORM=gtk.\n");
    return 1;
  }
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  return mirvel::app::run_client(*backend, arguments);
}
