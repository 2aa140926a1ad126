// The bridge's own page scripts, filled in for one web view. They run at the
// start of every document, in this order: flag and internals, transport,
// metadata, core, event, path, drag region.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mirvel::bridge {

// What differs between the operating systems the page can run on.
struct PagePlatform {
  std::string os_name;           // "linux", "windows"
  bool scheme_as_host = false;   // shell schemes as http(s)://<name>.localhost/ instead of <name>://localhost/
  std::string path_separator;    // "/" or "\"
  std::string path_delimiter;    // ":" or ";"

  static PagePlatform linux_desktop();
  static PagePlatform windows_desktop();
  // The platform this program was built for.
  static PagePlatform native();
};

struct PageScriptParameters {
  PagePlatform platform;
  std::string invoke_key;
  bool https_scheme = false;  // the web view serves the shell's schemes in their https form
  std::string window_label;
  std::string webview_label;
  bool freeze_prototype = false;
};

// Where the page posts requests: "ipc://localhost/" on Linux,
// "http://ipc.localhost/" (or https) on Windows.
std::string endpoint_base(const PagePlatform& platform, bool https_scheme);

std::vector<std::string> bridge_page_scripts(const PageScriptParameters& parameters);

// The drag-region attribute that the page puts on its title-bar elements.
inline constexpr std::string_view kDragRegionAttribute = "data-mirvel-drag-region";

}  // namespace mirvel::bridge
