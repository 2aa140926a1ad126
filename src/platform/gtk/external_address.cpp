#include "platform/gtk/external_address.h"

#include "util/url.h"

namespace mirvel::platform::gtk {

bool opens_in_default_browser(std::string_view address) {
  // The parser refuses spaces, control characters and hosts a browser might
  // read differently, so what is judged here is what the browser receives.
  auto url = parse_url(address);
  return url.ok() && (url->scheme == "http" || url->scheme == "https") && !url->host.empty();
}

}  // namespace mirvel::platform::gtk
