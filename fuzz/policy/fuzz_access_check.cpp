// Arbitrary command names, labels and URLs through origin classification and
// the access check. Whatever comes in, the answer is a plain admit or refuse
// that agrees with the compiled-in tables: only local content in the window
// "main" is ever admitted, only to a tabled name, and a refusal always
// carries the exact refusal message. URL patterns get arbitrary text too.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "config/access_policy.h"
#include "config/url_pattern.h"
#include "util/url.h"

namespace {

using namespace mirvel::policy;

const AccessPolicy& policy() {
  static const std::shared_ptr<const AccessPolicy> instance = [] {
    auto created = create_access_policy();
    if (!created) std::abort();
    return created.value();
  }();
  return *instance;
}

void require(bool condition) {
  if (!condition) std::abort();
}

void check_request(const std::string& command, const std::string& window, const std::string& webview,
                   const Origin& origin) {
  const AccessPolicy& p = policy();
  const auto admitted = p.check(command, window, webview, origin);
  if (admitted) {
    require(origin.kind == OriginKind::Local && window == "main");
    const auto& tabled = p.tables().admissions.at(command);
    require(admitted->size() == 1 && admitted->front() == &tabled.front());
  }
  const bool checked = p.requires_check(command, origin);
  require(checked || command == kChannelFetchCommand || (origin.kind == OriginKind::Local && !command.starts_with("plugin:")));
  const mirvel::Result<void> verdict = p.authorize(command, window, webview, origin);
  require(verdict.ok() == (!checked || admitted.has_value()));
  if (!verdict.ok()) require(verdict.error().message == refusal_message(command));
  if (origin.kind == OriginKind::Remote) require(!verdict.ok() || command == kChannelFetchCommand);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string command = input.ConsumeRandomLengthString(128);
  const std::string window = input.ConsumeRandomLengthString(16);
  const std::string webview = input.ConsumeRandomLengthString(16);
  const std::string url_text = input.ConsumeRandomLengthString(256);
  const std::string pattern_text = input.ConsumeRandomLengthString(128);
  const std::string scheme = input.ConsumeRandomLengthString(16);

  // The registry only grows; keep it bounded over a long run.
  static int registrations = 0;
  if (!scheme.empty() && registrations < 4096) {
    policy().register_custom_scheme(scheme);
    ++registrations;
  }

  // A URL as the bridge would hand it over (parsed), and one made up field by
  // field, which no parser has normalised.
  mirvel::Url raw;
  raw.scheme = scheme;
  raw.host = url_text;
  raw.path = pattern_text;
  const Origin unparsed = policy().classify_origin(raw);
  check_request(command, window, webview, unparsed);

  const auto url = mirvel::parse_url(url_text);
  if (url) {
    const Origin origin = policy().classify_origin(*url);
    require(origin.url == *url);
    check_request(command, window, webview, origin);
    check_request(command, window, webview, Origin{OriginKind::Local, *url});
  }

  require(wildcard_match(pattern_text, pattern_text));
  require(wildcard_match("*", url_text));
  const auto pattern = UrlPattern::compile(pattern_text);
  if (!pattern) {
    require(!pattern.error().message.empty());
  } else if (url) {
    (void)pattern->matches(*url);
  }
  return 0;
}
