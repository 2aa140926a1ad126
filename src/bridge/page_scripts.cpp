/*
 * Produces the page scripts for one web view by filling named placeholders in embedded script
 * texts. bridge_page_scripts builds one table of values from the parameters, and fill_in applies
 * it to each script in turn, keeping their order. Text values go in as finished JavaScript
 * literals with their quotes, while freeze_prototype goes in as bare code or as nothing.
 */
#include "bridge/page_scripts.h"

#include <array>
#include <utility>

#include "bridge/json_text.h"
#include "config/access_policy.h"
#include "mirvel/build_settings.h"
#include "mirvel/embedded/bridge_scripts.h"

namespace mirvel::bridge {

namespace {

constexpr std::string_view kTokenOpen = "__TEMPLATE_";
constexpr std::string_view kTokenClose = "__";

using Substitutions = std::vector<std::pair<std::string_view, std::string>>;

// Replaces every __TEMPLATE_<name>__ whose name is listed; others stay, so a
// missing value shows up in the script instead of silently becoming empty.
std::string fill_in(std::string_view script, const Substitutions& values) {
  std::string out;
  out.reserve(script.size() + 64);
  // First byte of the script not yet copied. It only moves forward and inserted values are not
  // scanned again, so a placeholder inside a value stays as it is.
  std::size_t pos = 0;
  while (true) {
    const auto open = script.find(kTokenOpen, pos);
    if (open == std::string_view::npos) break;
    const auto name_start = open + kTokenOpen.size();
    // The first double underscore after the opening ends the name, so names may hold single
    // underscores, as window_label does, but not double ones.
    const auto close = script.find(kTokenClose, name_start);
    // An opening without a close ends the loop, and the append after it copies the rest unchanged.
    if (close == std::string_view::npos) break;
    const std::string_view name = script.substr(name_start, close - name_start);
    out.append(script.substr(pos, open - pos));
    bool replaced = false;
    for (const auto& [key, value] : values) {
      if (key == name) {
        out += value;
        replaced = true;
        break;
      }
    }
    if (!replaced) out.append(script.substr(open, close + kTokenClose.size() - open));
    pos = close + kTokenClose.size();
  }
  out.append(script.substr(pos));
  return out;
}

}  // namespace

PagePlatform PagePlatform::linux_desktop() { return {"linux", false, "/", ":"}; }
PagePlatform PagePlatform::windows_desktop() { return {"windows", true, "\\", ";"}; }

// Every target other than Windows gets the Linux values.
PagePlatform PagePlatform::native() {
  return build::targets_windows ? windows_desktop() : linux_desktop();
}

// https_scheme matters only where schemes are served as hosts; otherwise it is ignored. Both forms
// end in a slash.
std::string endpoint_base(const PagePlatform& platform, bool https_scheme) {
  if (!platform.scheme_as_host) return "ipc://localhost/";
  return std::string(https_scheme ? "https" : "http") + "://" + std::string(policy::kEndpointHostName) + "/";
}

std::vector<std::string> bridge_page_scripts(const PageScriptParameters& p) {
  // The keys are views of string literals, which live as long as the program, while the table owns
  // the value strings.
  const Substitutions values{
      {"invoke_key", js_string_literal(p.invoke_key)},
      {"endpoint_base", js_string_literal(endpoint_base(p.platform, p.https_scheme))},
      {"os_name", js_string_literal(p.platform.os_name)},
      {"scheme", js_string_literal(p.https_scheme ? "https" : "http")},
      {"window_label", js_string_literal(p.window_label)},
      {"webview_label", js_string_literal(p.webview_label)},
      {"freeze_prototype", p.freeze_prototype ? "Object.freeze(Object.prototype)" : ""},
      {"path_separator", js_string_literal(p.platform.path_separator)},
      {"path_delimiter", js_string_literal(p.platform.path_delimiter)},
  };
  namespace js = embedded;
  // The size is part of the type: an eighth script would not compile, and a removed one would
  // leave an empty view that yields an empty script.
  const std::array<std::string_view, 7> scripts{
      js::flag_and_internals_js, js::transport_js, js::metadata_js, js::core_js,
      js::event_js,              js::path_js,      js::drag_region_js,
  };
  std::vector<std::string> filled;
  filled.reserve(scripts.size());
  for (const auto script : scripts) filled.push_back(fill_in(script, values));
  return filled;
}

}  // namespace mirvel::bridge
