/*
 * Cuts the path out of an address by string search alone, answering "/" when no path directly
 * follows the authority.
 */
#include "platform/gtk/request_path.h"

namespace mirvel::platform::gtk {

std::string request_path(std::string_view uri) {
  auto scheme_end = uri.find("://");
  if (scheme_end == std::string_view::npos) return "/";
  // The authority ends at the first "/", "?" or "#" after it.
  auto authority_end = uri.find_first_of("/?#", scheme_end + 3);
  if (authority_end == std::string_view::npos || uri[authority_end] != '/') return "/";
  auto path_end = uri.find_first_of("?#", authority_end);
  return std::string(uri.substr(authority_end, path_end == std::string_view::npos ? uri.npos : path_end - authority_end));
}

}  // namespace mirvel::platform::gtk
