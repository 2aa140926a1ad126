/*
 * Turns one HTTP request into a HostRequest, checking its parts in turn and moving the large ones
 * instead of copying them. The headers are first gathered as pointers into the request, so its
 * header list must stay in place until the last step. A JSON body is only checked for syntax here
 * and travels on as text; the dispatch builds the value once the request is admitted. The decoded
 * command and origin of the previous request are kept per thread, so these caches need no lock.
 */
#include "bridge/endpoint_request_parser.h"

#include <algorithm>

#include "bridge/http_fields.h"
#include "bridge/json_text.h"
#include "util/percent.h"

namespace mirvel::bridge {

namespace {

bool is_token_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  constexpr std::string_view kMarks = "!#$%&'*+-.^_`|~";
  return kMarks.find(c) != std::string_view::npos;
}

// An empty string is no token, which is what rejects "/json" and "text/" as media types.
bool is_token(std::string_view text) { return !text.empty() && std::all_of(text.begin(), text.end(), is_token_char); }

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Changes ASCII letters only, so the result does not depend on the locale.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Parameters: "; name=value" where value is a token or a quoted string.
bool parameters_are_valid(std::string_view rest) {
  while (true) {
    rest = trim_blanks(rest);
    if (rest.empty()) return true;
    if (rest.front() != ';') return false;
    rest = trim_blanks(rest.substr(1));
    if (rest.empty()) return true;  // a trailing ";" is tolerated
    const auto equals = rest.find('=');
    // The name is everything up to the next "=", with no blanks trimmed before it: "; charset =
    // utf-8" is refused because "charset " holds a space.
    if (equals == std::string_view::npos || !is_token(rest.substr(0, equals))) return false;
    rest = rest.substr(equals + 1);
    if (!rest.empty() && rest.front() == '"') {
      // Starts after the opening quote and steps over the character behind a backslash, so an
      // escaped quote does not end the string. Without a closing quote, i runs to the end or past
      // it and the value is refused.
      std::size_t i = 1;
      for (; i < rest.size() && rest[i] != '"'; ++i) {
        if (rest[i] == '\\') ++i;
      }
      if (i >= rest.size()) return false;
      rest = rest.substr(i + 1);
    } else {
      std::size_t end = 0;
      while (end < rest.size() && is_token_char(rest[end])) ++end;
      // An unquoted value needs at least one character, so "charset=" is refused.
      if (end == 0) return false;
      rest = rest.substr(end);
    }
  }
}

// The headers the endpoint reads, found in one pass (the first of each name).
struct BridgeHeaders {
  // These point at strings inside the list given to the constructor and must not be used once that
  // list is gone. nullptr means the header is absent.
  const std::string* content_type = nullptr;
  const std::string* invoke_key = nullptr;
  const std::string* origin = nullptr;
  const std::string* callback = nullptr;
  const std::string* error = nullptr;

  explicit BridgeHeaders(const platform::HeaderList& headers) {
    for (const auto& [name, value] : headers) {
      const std::string** slot = equals_ignoring_ascii_case(name, "Content-Type")  ? &content_type
                                 : equals_ignoring_ascii_case(name, kInvokeKeyHeader) ? &invoke_key
                                 : equals_ignoring_ascii_case(name, "Origin")       ? &origin
                                 : equals_ignoring_ascii_case(name, kCallbackHeader) ? &callback
                                 : equals_ignoring_ascii_case(name, kErrorHeader)   ? &error
                                                                                    : nullptr;
      // A slot that is already filled is left alone, so a repeated header cannot replace the first
      // value.
      if (slot && !*slot) *slot = &value;
    }
  }
};

// Every request of a document carries the same Origin, and pages call the
// same few commands again and again: the last address and the last command
// decoded on this thread are kept (together a good part of the cost of a
// small request).
Result<Url> parse_origin(const std::string& text) {
  thread_local std::string last_text;
  thread_local std::optional<Url> last_url;
  // last_url is tested as well as the text: on a fresh thread last_text is empty, and an empty
  // Origin would otherwise match a URL that was never parsed. An address that fails to parse
  // returns before the cache is touched, so the last good one stays.
  if (last_url && text == last_text) return *last_url;
  auto url = parse_url(text);
  if (!url) return url;
  last_text = text;
  last_url = *url;
  return url;
}

std::string decode_command(std::string_view encoded) {
  thread_local std::string last_encoded;
  thread_local std::string last_command;
  // Both strings start empty, so an empty path on a fresh thread gives an empty command without
  // decoding.
  if (encoded != last_encoded) {
    last_command = percent::decode(encoded);
    last_encoded = encoded;
  }
  return last_command;
}

// Reads one of the two callback-id headers: present, header text, numeric.
Result<std::uint32_t> read_callback_id(const std::string* value, std::string_view header,
                                       std::string_view description) {
  if (!value) return make_error("missing " + std::string(header) + " header");
  if (!is_header_text(*value)) return make_error(std::string(description) + " header value must be a string");
  auto id = parse_decimal_u32(*value);
  if (!id) return make_error(std::string(description) + " header value must be a numeric string");
  return *id;
}

struct MediaType {
  // Both views point into the header value that was parsed, so a MediaType must not outlive it.
  std::string_view type;
  std::string_view subtype;

  bool is(std::string_view essence) const {
    // The length test comes first and keeps the later index and substr calls in range. For
    // "application/json" it requires 11 + 1 + 4 = 16 characters, with the slash at index 11.
    return essence.size() == type.size() + 1 + subtype.size() &&
           equals_ignoring_ascii_case(essence.substr(0, type.size()), type) && essence[type.size()] == '/' &&
           equals_ignoring_ascii_case(essence.substr(type.size() + 1), subtype);
  }
};

std::optional<MediaType> parse_media_type(std::string_view content_type) {
  const std::string_view text = trim_blanks(content_type);
  const auto slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view type = text.substr(0, slash);
  std::string_view rest = text.substr(slash + 1);
  // The subtype ends at the first character that no token may hold, and whatever follows must be
  // valid parameters. "application/json; charset=utf-8" splits into "json" and "; charset=utf-8".
  std::size_t subtype_end = 0;
  while (subtype_end < rest.size() && is_token_char(rest[subtype_end])) ++subtype_end;
  const std::string_view subtype = rest.substr(0, subtype_end);
  if (!is_token(type) || !is_token(subtype) || !parameters_are_valid(rest.substr(subtype_end))) return std::nullopt;
  return MediaType{type, subtype};
}

}  // namespace

std::optional<std::string> media_type_essence(std::string_view content_type) {
  auto media_type = parse_media_type(content_type);
  if (!media_type) return std::nullopt;
  return lower(media_type->type) + "/" + lower(media_type->subtype);
}

Result<HostRequest> parse_endpoint_request(platform::EndpointRequest request) {
  HostRequest parsed;
  const BridgeHeaders headers(request.headers);

  // 1. command: the path without its first character, percent-decoded.
  const std::string_view path = request.path;
  // substr(1) throws on an empty path, hence the test. "/plugin%3Aevent%7Clisten" becomes
  // "plugin:event|listen".
  parsed.command = decode_command(path.empty() ? path : path.substr(1));

  // 2. content type; missing or unreadable means raw bytes.
  std::optional<MediaType> media_type;
  std::string_view content_type_text;
  // A header that is absent or not plain text leaves media_type empty and the body is taken as raw
  // bytes; one that is readable but malformed is an error.
  if (const std::string* value = headers.content_type; value && is_header_text(*value)) {
    media_type = parse_media_type(*value);
    if (!media_type) return make_error("unknown content type");
    content_type_text = trim_blanks(*value);
  }

  // 3. invoke key.
  const std::string* key = headers.invoke_key;
  if (!key) return make_error("missing " + std::string(kInvokeKeyHeader) + " header");
  if (!is_header_text(*key)) return make_error("Bridge invoke key header value must be a string");
  // The key is only carried along here; the dispatch compares it.
  parsed.invoke_key = *key;

  // 4. origin.
  const std::string* origin = headers.origin;
  if (!origin) return make_error("missing Origin header");
  if (!is_header_text(*origin)) return make_error("Origin header value must be a string");
  auto url = parse_origin(*origin);
  if (!url) return make_error("Origin header is not a valid URL");
  parsed.url = std::move(url).value();

  // 5, 6. callback and error ids.
  auto callback = read_callback_id(headers.callback, kCallbackHeader, "Bridge callback");
  if (!callback) return callback.error();
  parsed.callback = *callback;
  auto error = read_callback_id(headers.error, kErrorHeader, "Bridge error");
  if (!error) return error.error();
  parsed.error = *error;

  // 7. body.
  if (!media_type || media_type->is(kOctetStream)) {
    // Raw bytes are taken as they are, so a body sent without a content type is never parsed as
    // JSON.
    parsed.body = std::move(request.body);
  } else if (media_type->is(kJsonMediaType)) {
    const auto& body = request.body;
    // Only an empty body or exactly "{}" takes this shortcut; "{ }" goes through the syntax check
    // and gives the same kind of request as other JSON text.
    if (body.empty() || (body.size() == 2 && body[0] == '{' && body[1] == '}')) {
      parsed.body = Json::object();  // the usual body of a command without arguments
    } else {
      auto checked = check_page_json(bytes_text(body));
      if (!checked) return checked.error();
      // `body` refers to request.body, so the move has to follow the check. A set json_text tells
      // the dispatch to build the value from it and to ignore parsed.body.
      parsed.json_text = std::make_shared<const Bytes>(std::move(request.body));
    }
  } else {
    return make_error("content type " + std::string(content_type_text) + " is not implemented");
  }

  // Moved last, because the header pointers and the content type text used above refer to this
  // list.
  parsed.headers = std::move(request.headers);
  return parsed;
}

}  // namespace mirvel::bridge
