/*
 * Checks the document-start scripts that the bridge prepares for a page: placeholders, the key,
 * platform values and their order. Most tests call bridge_page_scripts directly with fixed
 * parameters and search the returned text. The last one starts an application on the headless
 * backend and reads the list its window was given. Scripts are addressed by index throughout, so
 * adding or moving one means changing the numbers here.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/page_scripts.h"
#include "bridge_test_app.h"

namespace mirvel::bridge {
namespace {

using namespace testing;

// Its only script is a comment with its own name, which makes the order of the extensions visible
// in the window's list.
class ScriptingExtension final : public shell::Extension {
 public:
  explicit ScriptingExtension(std::string name) : name_(std::move(name)) {}
  std::string_view name() const override { return name_; }
  std::vector<std::string> page_scripts(shell::AppHandle&) const override { return {"/* " + name_ + " */"}; }

 private:
  std::string name_;
};

// The key is full of characters that a careless substitution or escape would alter, and the last
// label contains a quote that has to be escaped in the script.
PageScriptParameters parameters(PagePlatform platform) {
  return {std::move(platform), "KEY:+=^!/*?&<>()[]", false, "main", "main\"view", false};
}

TEST(PageScripts, EveryPlaceholderIsFilledIn) {
  for (const auto& platform : {PagePlatform::linux_desktop(), PagePlatform::windows_desktop()}) {
    for (const auto& script : bridge_page_scripts(parameters(platform))) {
      EXPECT_EQ(script.find("__TEMPLATE_"), std::string::npos) << script.substr(0, 200);
    }
  }
}

TEST(PageScripts, TheKeyIsOnlyInTheTransport) {
  const auto scripts = bridge_page_scripts(parameters(PagePlatform::linux_desktop()));
  ASSERT_EQ(scripts.size(), 7u);
  for (std::size_t i = 0; i < scripts.size(); ++i) {
    // The search includes the surrounding quotes, so the key must appear as a complete, unchanged
    // string literal.
    const bool has_key = scripts[i].find("\"KEY:+=^!/*?&<>()[]\"") != std::string::npos;
    EXPECT_EQ(has_key, i == 1) << "script " << i;
  }
  EXPECT_NE(scripts[2].find("label: \"main\\\"view\""), std::string::npos) << scripts[2];
}

TEST(PageScripts, PlatformDecidesEndpointSchemeFormAndSeparators) {
  const auto linux_scripts = bridge_page_scripts(parameters(PagePlatform::linux_desktop()));
  EXPECT_NE(linux_scripts[1].find("var endpointBase = \"ipc://localhost/\";"), std::string::npos);
  EXPECT_NE(linux_scripts[3].find("var osName = \"linux\";"), std::string::npos);
  EXPECT_NE(linux_scripts[5].find("sep: \"/\", delimiter: \":\""), std::string::npos);

  auto windows = parameters(PagePlatform::windows_desktop());
  auto windows_scripts = bridge_page_scripts(windows);
  EXPECT_NE(windows_scripts[1].find("var endpointBase = \"http://ipc.localhost/\";"), std::string::npos);
  EXPECT_NE(windows_scripts[3].find("var scheme = \"http\";"), std::string::npos);
  // After C++ unescaping, the script text sought is sep: "\\", which JavaScript reads as a single
  // backslash.
  EXPECT_NE(windows_scripts[5].find("sep: \"\\\\\", delimiter: \";\""), std::string::npos);
  windows.https_scheme = true;
  windows_scripts = bridge_page_scripts(windows);
  EXPECT_NE(windows_scripts[1].find("\"https://ipc.localhost/\""), std::string::npos);
  EXPECT_NE(windows_scripts[3].find("var scheme = \"https\";"), std::string::npos);
}

// Both settings are checked in the same script, so the first expectation shows that the freeze is
// absent by default and not merely placed elsewhere.
TEST(PageScripts, PrototypeFreezeOnlyWhenConfigured) {
  auto p = parameters(PagePlatform::linux_desktop());
  EXPECT_EQ(bridge_page_scripts(p)[3].find("Object.freeze(Object.prototype)"), std::string::npos);
  p.freeze_prototype = true;
  EXPECT_NE(bridge_page_scripts(p)[3].find("Object.freeze(Object.prototype)"), std::string::npos);
}

TEST(PageScripts, WindowGetsTheBridgeScriptsThenEachExtensionsInOrder) {
  std::vector<std::unique_ptr<shell::Extension>> extensions;
  extensions.push_back(std::make_unique<ScriptingExtension>("first"));
  extensions.push_back(std::make_unique<ScriptingExtension>("second"));
  BridgeTestApp app(std::move(extensions));
  app.run([](shell::AppHandle&) {});
  const auto scripts = app.backend.window("main")->definition.document_start_scripts;
  // Seven scripts of the bridge plus one from each of the two extensions.
  ASSERT_EQ(scripts.size(), 9u);
  EXPECT_NE(scripts[0].find("isDesktopShell"), std::string::npos);
  EXPECT_NE(scripts[1].find(app.key()), std::string::npos);
  EXPECT_NE(scripts[6].find(kDragRegionAttribute), std::string::npos);
  EXPECT_EQ(scripts[7], "/* first */");
  EXPECT_EQ(scripts[8], "/* second */");
}

}  // namespace
}  // namespace mirvel::bridge
