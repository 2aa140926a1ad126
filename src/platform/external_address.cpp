#include "platform/external_address.h"

#include "util/url.h"

namespace mirvel::platform {

bool opens_in_default_browser(std::string_view address) {
  // The address goes to another program as it is, while the parser forgives
  // blanks and control characters (it drops or encodes them), so those are
  // refused here before the parser sees them.
  for (unsigned char c : address) {
    if (c <= 0x20 || c == 0x7f) return false;
  }
  auto url = parse_url(address);
  return url.ok() && (url->scheme == "http" || url->scheme == "https") && !url->host.empty();
}

}  // namespace mirvel::platform
