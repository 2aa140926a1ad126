/*
 * Defines both ends of what a later start sends: own_platform_data builds the dictionary from the
 * environment, and the handed_ functions read what arrives. Sender and receiver share the same
 * keys and the same id check, so what one puts in the other accepts. Errors are returned as text
 * fit to send back to the caller.
 */
#include "platform/gtk/single_instance_data.h"

#include <cstdlib>

namespace mirvel::platform::gtk {

namespace {

constexpr const char* kTokenKey = "activation-token";
constexpr const char* kStartupIdKey = "desktop-startup-id";

// The range from '!' to '~' shuts out spaces, control characters and bytes above 127, whether char
// is signed or not.
bool well_formed_startup_id(const char* text, std::size_t length) {
  if (length == 0 || length > kMaxStartupIdBytes) return false;
  for (std::size_t i = 0; i < length; ++i)
    if (text[i] < '!' || text[i] > '~') return false;
  return true;
}

// A key given with a value that is not a well-formed id is an error, so a
// sender that gets the format wrong hears about it.
Result<std::string> startup_id_at(GVariant* platform_data, const char* key) {
  // No type is asked for, so a value of the wrong type is still found and reported as an error
  // instead of passing for a missing key.
  GVariant* value = g_variant_lookup_value(platform_data, key, nullptr);
  if (value == nullptr) return std::string();
  Result<std::string> found = make_error(std::string("\"") + key + "\" must be a short printable string");
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
    gsize length = 0;
    const char* text = g_variant_get_string(value, &length);
    if (well_formed_startup_id(text, length)) found = std::string(text, length);
  }
  g_variant_unref(value);
  return found;
}

}  // namespace

// "org.example.my-app" becomes "/org/example/my_app". Other characters pass unchanged, so the
// result need not be a valid path; export_on tests it.
std::string application_object_path(const std::string& app_identifier) {
  std::string path = "/" + app_identifier;
  for (char& c : path) {
    if (c == '.') c = '/';
    if (c == '-') c = '_';
  }
  return path;
}

Result<std::string> handed_link(GVariant* uris) {
  if (uris == nullptr || !g_variant_is_of_type(uris, G_VARIANT_TYPE_STRING_ARRAY))
    return make_error("the uris must be a list of strings");
  if (g_variant_n_children(uris) != 1) return make_error("exactly one link can be opened");
  gsize length = 0;
  GVariant* child = g_variant_get_child_value(uris, 0);
  const char* text = g_variant_get_string(child, &length);
  // A link of exactly 8192 bytes still passes. The text belongs to `child`, so it is copied before
  // the release below.
  Result<std::string> link = length > kMaxHandedLinkBytes ? Result<std::string>(make_error("the link is too long"))
                                                          : Result<std::string>(std::string(text, length));
  g_variant_unref(child);
  return link;
}

Result<std::string> handed_startup_id(GVariant* platform_data) {
  if (platform_data == nullptr || !g_variant_is_of_type(platform_data, G_VARIANT_TYPE_VARDICT))
    return make_error("the platform data must be a dictionary of variants");
  auto token = startup_id_at(platform_data, kTokenKey);
  // A malformed token ends the search with its error, even if the other key holds a good id; the
  // fallback is for an absent token.
  if (!token || !token->empty()) return token;
  return startup_id_at(platform_data, kStartupIdKey);
}

GVariant* own_platform_data() {
  GVariantBuilder data;
  g_variant_builder_init(&data, G_VARIANT_TYPE_VARDICT);
  const std::pair<const char*, const char*> sources[] = {{kTokenKey, "XDG_ACTIVATION_TOKEN"},
                                                         {kStartupIdKey, "DESKTOP_STARTUP_ID"}};
  for (const auto& [key, variable] : sources) {
    const char* value = std::getenv(variable);
    // A malformed value is left out, because sending it would make the receiver refuse the whole
    // request.
    if (value != nullptr && well_formed_startup_id(value, std::char_traits<char>::length(value)))
      g_variant_builder_add(&data, "{sv}", key, g_variant_new_string(value));
  }
  // The result is a floating reference, which hand_over's g_variant_new call takes over.
  return g_variant_builder_end(&data);
}

}  // namespace mirvel::platform::gtk
