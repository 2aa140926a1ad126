#include "platform/gtk/random_source.h"

#include <sys/random.h>

#include <cerrno>

namespace mirvel::platform::gtk {

bool fill_from_kernel_random(std::span<std::uint8_t> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    // Requests above 256 bytes may be cut short; keep asking for the rest.
    ssize_t got = getrandom(out.data() + filled, out.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    filled += static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace mirvel::platform::gtk
