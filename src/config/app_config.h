// The compiled-in application configuration and package information. Built
// once while the application context is created, immutable afterwards.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "util/result.h"
#include "util/semver.h"
#include "util/url.h"

namespace mirvel::config {

struct WindowDefinition {
  std::string label = "main";
  Url start_url;  // an external (http/https) address, loaded unchanged
  std::string title;
  double inner_width = 800.0;
  double inner_height = 600.0;
  std::optional<double> min_inner_width, min_inner_height;
  std::optional<double> max_inner_width, max_inner_height;
  std::optional<double> x, y;
  bool center = false;
  bool create_at_start = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool fullscreen = false;
  bool maximized = false;
  bool visible = true;
  bool focus = true;
  bool decorations = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool zoom_hotkeys = false;
  bool incognito = false;
  bool use_https_scheme = false;  // serve the shell's schemes as https://<name>.localhost
};

struct SecuritySettings {
  bool freeze_prototype = false;
  bool local_file_protocol = false;
  std::vector<std::string> capabilities;  // empty: only the compiled-in policy applies
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowDefinition> windows;
  SecuritySettings security;
  std::vector<std::string> icon_files;
  bool global_script_object = false;
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

inline constexpr const char* kProductName = "MIRVEL";
inline constexpr const char* kVersionText = "1.0.0";
inline constexpr const char* kMainWindowLabel = "main";

// The build-time settings, linked in by the executable (one settings library each).
std::string_view compiled_service_url();
std::string_view compiled_app_identifier();

// Both fail only if a compiled-in text does not parse.
Result<AppConfig> create_app_config();
Result<PackageInfo> create_package_info();

// The same steps over explicit texts, so tests can reach the failure paths.
Result<AppConfig> create_app_config(std::string_view service_url, std::string_view identifier);
Result<PackageInfo> create_package_info(std::string_view version_text);

}  // namespace mirvel::config
