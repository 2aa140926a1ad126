/*
 * Builds portal object paths by joining a fixed prefix with three cleaned elements, so that the
 * result is a valid object path whatever text comes in.
 */
#include "platform/gtk/portal_paths.h"

namespace mirvel::platform::gtk {

namespace {

bool path_element_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

std::string path_element(std::string_view text) {
  std::string element;
  element.reserve(text.size());
  // Works byte by byte and keeps the length: "a-b.c" becomes "a_b_c", and a character of two UTF-8
  // bytes becomes two underscores.
  for (char c : text) element += path_element_char(c) ? c : '_';
  // An empty element would make "//", which no object path may contain.
  return element.empty() ? "_" : element;
}

}  // namespace

std::string portal_handle_path(std::string_view kind, std::string_view unique_name, std::string_view token) {
  if (!unique_name.empty() && unique_name.front() == ':') unique_name.remove_prefix(1);
  return "/org/freedesktop/portal/desktop/" + path_element(kind) + "/" + path_element(unique_name) + "/" +
         path_element(token);
}

}  // namespace mirvel::platform::gtk
