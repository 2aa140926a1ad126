/*
 * Runs the notification extension inside an application on the headless backend and calls its
 * commands as the bridge would. NotificationApp builds everything in its constructor, and its
 * run() executes a test body on the event loop and then ends the loop. Answers are checked inside
 * the body through the captured invocation. What was shown is read from the backend afterwards,
 * which also proves that refused or unknown commands displayed nothing.
 */
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "extension_test_app.h"
#include "extensions/notification/notification_extension.h"

namespace mirvel::notification {
namespace {

using shell::Json;
using testing::ExtensionTestApp;
using testing::TestInvocation;

struct NotificationApp {
  ExtensionTestApp app;
  // Not owned: the application takes the extension over in the constructor, and the pointer is
  // valid as long as the application is.
  NotificationExtension* extension = nullptr;

  NotificationApp() {
    auto owned = std::make_unique<NotificationExtension>();
    extension = owned.get();
    std::vector<std::unique_ptr<shell::Extension>> extensions;
    extensions.push_back(std::move(owned));
    // An EXPECT because the fatal ASSERT macros return from the function, which a constructor does
    // not allow.
    EXPECT_TRUE(app.build(std::move(extensions)));
  }

  // Ends the loop as soon as the body returns, so test bodies need no exit() of their own but must
  // get their answers before returning.
  void run(const std::function<void(shell::AppHandle&)>& body) {
    app.run([&](shell::AppHandle& handle) {
      body(handle);
      handle.exit(0);
    });
  }

  TestInvocation call(shell::AppHandle& handle, const std::string& command, Json args, bool* handled = nullptr) {
    return testing::call_extension(*extension, handle, command, std::move(args), handled);
  }
};

TEST(NotificationExtension, NotifyHandsTheNotificationToTheBackendAndAnswersNull) {
  NotificationApp n;
  n.run([&](shell::AppHandle& handle) {
    auto call = n.call(handle, "notify", {{"options", {{"title", "A"}, {"body", "B"}}}});
    EXPECT_TRUE(call.answered_ok());
    EXPECT_EQ(call.answer_json(), "null");
    // Leaves out the title and adds a sound. The second notification below must then carry the
    // product name "MIRVEL" as its summary and the sound as its last hint.
    EXPECT_EQ(n.call(handle, "notify", {{"options", {{"body", "no title"}, {"sound", "Mail"}}}}).answer_json(), "null");
  });
  auto shown = n.app.backend.notifications();
  ASSERT_EQ(shown.size(), 2u);
  // get_if with a null check reports another kind of notification as a test failure, where
  // std::get would throw.
  const auto* first = std::get_if<platform::FreedesktopNotify>(&shown[0]);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->app_name, "io.mirvel.app");
  EXPECT_EQ(first->summary, "A");
  EXPECT_EQ(first->body, "B");
  const auto& second = std::get<platform::FreedesktopNotify>(shown[1]);
  EXPECT_EQ(second.summary, "MIRVEL");
  EXPECT_EQ(second.hints.back().first, "sound-name");
}

TEST(NotificationExtension, MalformedOptionsGetTheArgumentErrorAndShowNothing) {
  NotificationApp n;
  n.run([&](shell::AppHandle& handle) {
    struct Case {
      Json args;
      std::string message;
    };
    // The cases go from the arguments as a whole to single nested fields, and each message names
    // the place that failed. 2147483648 is one more than the largest signed 32-bit value, so it is
    // refused like the fraction 1.5. An explicit null is refused too, for `options` itself as for
    // `groupSummary`.
    const std::vector<Case> cases = {
        {Json::object(), "invalid args `options` for command `notify`: the argument is missing"},
        {Json::array(), "invalid args `options` for command `notify`: the arguments are not a JSON object"},
        {{{"options", nullptr}}, "invalid args `options` for command `notify`: expected an object, found null"},
        {{{"options", {{"id", 1.5}}}},
         "invalid args `options` for command `notify`: `id`: expected an integer that fits a signed 32-bit value, "
         "found 1.5"},
        {{{"options", {{"id", 2147483648LL}}}},
         "invalid args `options` for command `notify`: `id`: expected an integer that fits a signed 32-bit value, "
         "found 2147483648"},
        {{{"options", {{"groupSummary", nullptr}}}},
         "invalid args `options` for command `notify`: `groupSummary`: expected true or false, found null"},
        {{{"options", {{"schedule", {{"every", {{"interval", "Fortnight"}, {"count", 3}}}}}}}},
         "invalid args `options` for command `notify`: unknown every kind 'Fortnight'"},
    };
    for (const auto& c : cases) {
      // Adds the arguments to a failure message, since all cases share the same expectation line.
      SCOPED_TRACE(c.args.dump());
      EXPECT_EQ(n.call(handle, "notify", c.args).error_text(), c.message);
    }
    // A valid schedule is accepted and has no effect on showing.
    EXPECT_EQ(n.call(handle, "notify", {{"options", {{"schedule", {{"every", {{"interval", "tWoWeEkS"}, {"count", 3}}}}}}}})
                  .answer_json(),
              "null");
  });
  // The one notification comes from the valid schedule, whose interval is accepted in mixed case.
  // None of the malformed calls got as far as the backend.
  EXPECT_EQ(n.app.backend.notifications().size(), 1u);
}

TEST(NotificationExtension, PermissionIsAlwaysGrantedWithoutAsking) {
  NotificationApp n;
  n.run([&](shell::AppHandle& handle) {
    EXPECT_EQ(n.call(handle, "request_permission", Json::object()).answer_json(), "\"granted\"");
    // Null arguments are enough here, so the command has to answer without reading an object.
    EXPECT_EQ(n.call(handle, "is_permission_granted", nullptr).answer_json(), "true");
  });
  EXPECT_TRUE(n.app.backend.notifications().empty());
}

TEST(NotificationExtension, OtherNamesOfTheNamespaceAreLeftToTheBridge) {
  NotificationApp n;
  n.run([&](shell::AppHandle& handle) {
    // "Notify" and the empty name are in the list to show that command names must match exactly,
    // including case.
    for (const char* name : {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
                             "get_pending", "list_channels", "permission_state", "register_action_types",
                             "register_listener", "remove_active", "show", "Notify", ""}) {
      // Starts as true so that the false expected below can only come from the call.
      bool handled = true;
      auto call = n.call(handle, name, {{"options", {{"title", "A"}}}}, &handled);
      EXPECT_FALSE(handled) << name;
      // An unclaimed command must also stay unanswered; otherwise the caller's own answer would be
      // a second one.
      EXPECT_FALSE(call.answer->has_value()) << name;
    }
  });
  EXPECT_TRUE(n.app.backend.notifications().empty());
}

TEST(NotificationExtension, ContributesThePolyfillAsItsPageScript) {
  NotificationApp n;
  EXPECT_EQ(n.extension->name(), "notification");
  // The handle exists once the application is built, so the scripts can be read without running
  // the loop.
  auto scripts = n.extension->page_scripts(n.app.handle());
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_NE(scripts[0].find("plugin:notification|notify"), std::string::npos);
  EXPECT_NE(scripts[0].find("Readonly property"), std::string::npos);
}

}  // namespace
}  // namespace mirvel::notification
