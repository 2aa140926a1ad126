/*
 * Pins the values that the configuration and package factories build in, so that changing one of
 * them also means changing a test. The last test passes unusable texts to the same factories and
 * expects a failed result instead of a half-filled object.
 */
#include <gtest/gtest.h>

#include "config/app_config.h"

namespace mirvel {
namespace {

TEST(Configuration, CompiledInValues) {
  auto config = config::create_app_config();
  ASSERT_TRUE(config.ok()) << config.error().message;
  EXPECT_EQ(config->product_name, "MIRVEL");
  EXPECT_EQ(config->version, "1.0.0");
  EXPECT_EQ(config->identifier, config::compiled_app_identifier());
  EXPECT_EQ(config->identifier.size(), 13u);
  EXPECT_FALSE(config->security.freeze_prototype);
  EXPECT_FALSE(config->security.local_file_protocol);
  EXPECT_TRUE(config->security.capabilities.empty());
  EXPECT_FALSE(config->global_script_object);
  EXPECT_EQ(config->icon_files, (std::vector<std::string>{"icons/icon.png", "icons/icon.icns", "icons/icon.ico"}));

  // Asserted rather than expected, because the next line indexes the first window.
  ASSERT_EQ(config->windows.size(), 1u);
  const auto& main = config->windows[0];
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.title, "MIRVEL");
  // The start address must survive parsing and serializing unchanged, so the compiled-in text has
  // to be in normal form already.
  EXPECT_EQ(main.start_url.serialize(), config::compiled_service_url());
  EXPECT_EQ(main.start_url.path, "/");
  EXPECT_EQ(main.inner_width, 1280.0);
  EXPECT_EQ(main.inner_height, 800.0);
  EXPECT_EQ(main.min_inner_width, 900.0);
  EXPECT_EQ(main.min_inner_height, 600.0);
  EXPECT_FALSE(main.max_inner_width || main.max_inner_height || main.x || main.y);
  EXPECT_FALSE(main.center || main.fullscreen || main.maximized || main.use_https_scheme);
  EXPECT_TRUE(main.create_at_start && main.resizable && main.visible && main.focus && main.decorations);
}

TEST(Configuration, PackageInformation) {
  auto package = config::create_package_info();
  ASSERT_TRUE(package.ok());
  EXPECT_EQ(package->name, "MIRVEL");
  EXPECT_EQ(package->version, (SemVer{1, 0, 0, "", ""}));
  EXPECT_EQ(package->version.core_text(), "1.0.0");
  EXPECT_EQ(package->description, "MIRVEL desktop");
  EXPECT_EQ(package->package_name, "mirvel-desktop");
  EXPECT_EQ(package->authors, "");
}

TEST(Configuration, UnparsableTextsFailTheCreation) {
  EXPECT_FALSE(config::create_app_config("not a url", "io.mirvel.app").ok());
  // This one has the shape of a URL, so creation must turn down more than bad syntax.
  EXPECT_FALSE(config::create_app_config("ftp://example.com/", "io.mirvel.app").ok());
  // A version needs all three numbers, as in 1.0.0; two numbers or a word are refused.
  EXPECT_FALSE(config::create_package_info("1.0").ok());
  EXPECT_FALSE(config::create_package_info("one").ok());
}

}  // namespace
}  // namespace mirvel
