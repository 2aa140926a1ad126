// WebResourceRequested from requests the engine holds at the request stage:
// the request's method, address, headers and body as the engine has them
// there, the client's answer given back to the engine (or the request let
// through when the client gives none).
// https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2#add_webresourcerequested
#include "chromium_objects.h"
#include "standin_events.h"
#include "standin_log.h"

namespace chromium_double {

using standin::narrow;
using standin::record;
using standin::widen;

namespace {

// https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2#addwebresourcerequestedfilter
// "a glob style wildcard string in which a * matches zero or more characters
// and a ? matches exactly one character".
bool glob_matches(const std::wstring& pattern, const std::wstring& text) {
  // Greedy matching with one point of return: star is the latest * and resume the text position it
  // has been stretched to. For "*ab" on "aab", the * first takes nothing, a matches a, then b
  // fails against the second a; the * is stretched to one character and "ab" matches the rest.
  std::size_t p = 0, t = 0, star = std::wstring::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == L'?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == L'*') {
      star = p++;
      resume = t;
    } else if (star != std::wstring::npos) {
      // Mismatch after a *: let it swallow one more character and try again from the pattern just
      // behind it. Going back to the latest * is enough, since an earlier one could only reach the
      // same places later.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == L'*') ++p;
  // The whole pattern has to be used up, so it is anchored at both ends; only trailing stars may
  // be left over, as they can stand for nothing.
  return p == pattern.size();
}

// The runtime's resource contexts by the engine's resource types.
bool context_matches(COREWEBVIEW2_WEB_RESOURCE_CONTEXT context, const std::string& type) {
  static const std::pair<COREWEBVIEW2_WEB_RESOURCE_CONTEXT, const char*> kTypes[] = {
      {COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT, "Document"},
      {COREWEBVIEW2_WEB_RESOURCE_CONTEXT_STYLESHEET, "Stylesheet"},
      {COREWEBVIEW2_WEB_RESOURCE_CONTEXT_IMAGE, "Image"},
      {COREWEBVIEW2_WEB_RESOURCE_CONTEXT_MEDIA, "Media"},
      {COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FONT, "Font"},
      {COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT, "Script"},
      {COREWEBVIEW2_WEB_RESOURCE_CONTEXT_XML_HTTP_REQUEST, "XHR"},
      {COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH, "Fetch"},
      {COREWEBVIEW2_WEB_RESOURCE_CONTEXT_TEXT_TRACK, "TextTrack"},
      {COREWEBVIEW2_WEB_RESOURCE_CONTEXT_EVENT_SOURCE, "EventSource"},
      {COREWEBVIEW2_WEB_RESOURCE_CONTEXT_WEBSOCKET, "WebSocket"},
      {COREWEBVIEW2_WEB_RESOURCE_CONTEXT_MANIFEST, "Manifest"},
      {COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SIGNED_EXCHANGE, "SignedExchange"},
      {COREWEBVIEW2_WEB_RESOURCE_CONTEXT_PING, "Ping"},
      {COREWEBVIEW2_WEB_RESOURCE_CONTEXT_CSP_VIOLATION_REPORT, "CSPViolationReport"},
      {COREWEBVIEW2_WEB_RESOURCE_CONTEXT_OTHER, "Other"},
  };
  // Answered before the table is read, so a type without a row there, such as Prefetch, matches
  // through this context alone.
  if (context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL) return true;
  for (auto [known, name] : kTypes)
    if (known == context) return type == name;
  return false;
}

// Collects six bits per digit and emits a byte whenever eight are there. "TWE=" gives 19, 22, 4:
// after W the 12 bits yield 77 (M), after E the 10 bits yield 97 (a), and the 2 left over are
// dropped.
std::string unbase64(const std::string& text) {
  auto digit = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string bytes;
  unsigned value = 0;
  int bits = 0;
  for (char c : text) {
    int d = digit(c);
    // Skips padding and line breaks alike, without ending the loop.
    if (d < 0) continue;
    // Old bits are never cleared: they shift out of the top of the unsigned value, and the mask
    // below reads just the byte wanted.
    value = value << 6 | static_cast<unsigned>(d);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes += static_cast<char>((value >> bits) & 0xff);
    }
  }
  return bytes;
}

std::string base64(const std::string& bytes) {
  static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (std::size_t at = 0; at < bytes.size(); at += 3) {
    // Through unsigned char, because a byte from 0x80 up would otherwise be sign-extended and
    // overwrite its neighbours' bits.
    unsigned value = static_cast<unsigned char>(bytes[at]) << 16;
    if (at + 1 < bytes.size()) value |= static_cast<unsigned char>(bytes[at + 1]) << 8;
    if (at + 2 < bytes.size()) value |= static_cast<unsigned char>(bytes[at + 2]);
    // n bytes in the last group need n + 1 digits, the rest is padding: for the single byte "M", i
    // = 0 and 1 give "TQ" and i = 2 and 3 give "==".
    for (std::size_t i = 0; i < 4; ++i) text += at + i <= bytes.size() ? digits[(value >> (18 - 6 * i)) & 63] : '=';
  }
  return text;
}

// The engine's answer: the client's response, or the request let through.
void settle(View* view, const std::string& request_id, ICoreWebView2WebResourceResponse* response) {
  auto* client = devtools();
  if (response == nullptr) {
    client->call("Fetch.continueRequest", {{"requestId", request_id}}, view->session);
    return;
  }
  auto parts = standin::response_parts(response);
  Json headers = Json::array();
  std::string block = narrow(parts.headers);
  for (std::size_t start = 0; start < block.size();) {
    auto end = block.find("\r\n", start);
    // The last line may lack its CRLF; start then lands past the end of the block and the loop
    // stops.
    if (end == std::string::npos) end = block.size();
    std::string line = block.substr(start, end - start);
    // Split at the first colon, so a value such as an address keeps its own colons. Lines without
    // a colon, blank ones included, are left out.
    auto colon = line.find(':');
    if (colon != std::string::npos) {
      std::size_t value = line.find_first_not_of(' ', colon + 1);
      headers.push_back(
          {{"name", line.substr(0, colon)}, {"value", value == std::string::npos ? "" : line.substr(value)}});
    }
    start = end + 2;
  }
  Json fulfil = {{"requestId", request_id},
                 {"responseCode", parts.status},
                 {"responseHeaders", headers},
                 {"body", base64(parts.body)}};
  if (!parts.reason.empty()) fulfil["responsePhrase"] = narrow(parts.reason);
  client->call("Fetch.fulfillRequest", fulfil, view->session, [](const Json&, const Json& error) {
    if (!error.is_null()) record("fulfil-refused " + error.dump());
  });
}

void raise_with_body(View* view, const Json& paused, std::string body) {
  // Shared by all views, so the number alone ties a request's log lines together.
  static int requests = 0;
  // value() returns a copy; binding it to a const reference keeps that copy alive to the end of
  // the function.
  const Json& request = paused.value("request", Json::object());
  standin::ResourceRequest data;
  data.id = ++requests;
  data.method = widen(request.value("method", "GET"));
  // The engine reports the fragment apart from the address, so the two are joined again for the
  // client.
  data.uri = widen(request.value("url", "") + request.value("urlFragment", ""));
  data.body = std::move(body);
  std::string id = std::to_string(data.id);
  record(view->tag + "request " + id + " " + narrow(data.method) + " " + narrow(data.uri) +
         " type=" + paused.value("resourceType", ""));
  Json headers = request.value("headers", Json::object());
  for (const auto& [name, value] : headers.items()) {
    std::string text = value.is_string() ? value.get<std::string>() : value.dump();
    data.headers.emplace_back(widen(name), widen(text));
    record(view->tag + "request-header " + id + " " + name + ": " + text);
  }
  record(view->tag + "request-body " + id + " bytes=" + std::to_string(data.body.size()));
  std::string request_id = paused.value("requestId", "");
  // The answer may come after this function has returned, so the id is captured by value. The view
  // is a bare pointer and has to outlive the answer.
  data.answered = [view, request_id](ICoreWebView2WebResourceResponse* response) {
    settle(view, request_id, response);
  };
  auto* args = standin::new_resource_request_args(std::move(data));
  view->resources.raise(iface(view), args);
  standin::after_resource_request(args);
  // Gives up this function's own reference last; a handler that keeps args for longer needs one of
  // its own.
  args->lpVtbl->Release(args);
}

}  // namespace

bool filter_matches(const View* view, const std::wstring& uri, const std::string& resource_type) {
  // One filter has to fit in both pattern and context; a view without filters matches nothing.
  for (const auto& filter : view->filters)
    if (glob_matches(filter.pattern, uri) && context_matches(filter.context, resource_type)) return true;
  return false;
}

// Finds the body in whichever form the event carries it, then hands over to raise_with_body. The
// filters are not consulted here; filter_matches does that.
bool raise_resource_request(View* view, const Json& paused) {
  const Json& request = paused.value("request", Json::object());
  if (request.contains("postDataEntries")) {
    std::string body;
    // Each entry is decoded by itself, because each is padded by itself: "TQ==" and "YQ==" joined
    // first would decode as "TQYQ", three bytes instead of two.
    for (const auto& entry : request["postDataEntries"]) body += unbase64(entry.value("bytes", ""));
    raise_with_body(view, paused, std::move(body));
  } else if (request.contains("postData")) {
    raise_with_body(view, paused, request.value("postData", ""));
  } else if (request.value("hasPostData", false)) {
    // Too large to come with the event: asked for.
    devtools()->call("Fetch.getRequestPostData", {{"requestId", paused.value("requestId", "")}}, view->session,
                     [view, paused](const Json& result, const Json& error) {
                       // If the body cannot be had, the event is still raised with an empty one,
                       // since the request stays paused until settle runs.
                       std::string body = error.is_null() ? result.value("postData", "") : "";
                       if (result.value("base64Encoded", false)) body = unbase64(body);
                       raise_with_body(view, paused, std::move(body));
                     });
  } else {
    raise_with_body(view, paused, {});
  }
  // Also returned while the body is still being fetched, so true means the request is taken over,
  // not that the handlers have already run.
  return true;
}

}  // namespace chromium_double
