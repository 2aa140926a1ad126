/*
 * Fills the configuration and the package information from constants and the texts passed in,
 * returning an error that quotes the text when the start address or the version is not accepted.
 */
#include "config/app_config.h"

namespace mirvel::config {

Result<AppConfig> create_app_config(std::string_view service_url, std::string_view identifier) {
  AppConfig config;
  config.product_name = kProductName;
  config.version = kVersionText;
  config.identifier = std::string(identifier);

  auto url = parse_url(service_url);
  if (!url) return make_error("invalid start address \"" + std::string(service_url) + "\": " + url.error().message);
  if (url->scheme != "http" && url->scheme != "https")
    return make_error("start address \"" + std::string(service_url) + "\" is not an http or https address");

  WindowDefinition main;
  main.label = kMainWindowLabel;
  // The parsed address is moved out here, so url must not be read after this line.
  main.start_url = std::move(url).value();
  main.title = kProductName;
  // These replace the 800 by 600 default and add a minimum size. Whatever is not set here keeps
  // its WindowDefinition default, so the window has no maximum size and no fixed position.
  main.inner_width = 1280.0;
  main.inner_height = 800.0;
  main.min_inner_width = 900.0;
  main.min_inner_height = 600.0;
  config.windows.push_back(std::move(main));

  config.icon_files = {"icons/icon.png", "icons/icon.icns", "icons/icon.ico"};
  return config;
}

Result<PackageInfo> create_package_info(std::string_view version_text) {
  auto version = parse_semver(version_text);
  if (!version) return make_error("invalid version \"" + std::string(version_text) + "\": " + version.error().message);
  return PackageInfo{
      .name = kProductName,
      .version = std::move(version).value(),
      .authors = "",
      .description = "MIRVEL desktop",
      .package_name = "mirvel-desktop",
  };
}

Result<PackageInfo> create_package_info() { return create_package_info(kVersionText); }

}  // namespace mirvel::config
