/*
 * Runs the global shortcut extension's commands inside a test app and checks their answers, their
 * errors and the hot keys the backend holds. CommandApp builds the app with the extension; its run
 * method registers the built-in shortcut on the loop, runs the test body and then ends the loop.
 * Within the body, call sends one command with JSON arguments and returns the invocation, from
 * which the answer, error or channel is read. Key events are injected through the app's backend
 * and reach the app-wide handler and, where a command gave one, the channel. The backend can still
 * be inspected after run returns.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extension_test_app.h"
#include "extensions/global_shortcut/global_shortcut_extension.h"

namespace mirvel::global_shortcut {
namespace {

using shell::Json;
using testing::ExtensionTestApp;
using testing::TestInvocation;

// Dereferences without a check, so pass only texts that parse.
Shortcut parsed(std::string_view text) { return *parse_shortcut(text); }

// The app as start-up leaves it: the built-in shortcut registered.
struct CommandApp {
  ExtensionTestApp app;
  // Not owned: the extension is moved into the app, and this pointer is kept so that tests can
  // query its store directly.
  GlobalShortcutExtension* extension = nullptr;
  // Counts calls of the app-wide handler. The handler captures this, so a CommandApp must stay
  // where it was constructed and not be copied or moved.
  int app_wide_calls = 0;

  CommandApp() {
    // The shortcut list is empty because run registers the built-in one itself.
    auto owned = std::make_unique<GlobalShortcutExtension>(
        std::vector<Shortcut>{}, [this](shell::AppHandle&, const Shortcut&, const ShortcutEvent&) { ++app_wide_calls; });
    // Must be read before the move below, which leaves owned null.
    extension = owned.get();
    std::vector<std::unique_ptr<shell::Extension>> extensions;
    // A unique_ptr cannot be copied out of an initializer list, so the vector is filled by
    // push_back.
    extensions.push_back(std::move(owned));
    // ASSERT macros return from the function and cannot be used in a constructor, hence EXPECT.
    EXPECT_TRUE(app.build(std::move(extensions)));
  }

  // Runs body on the loop after the built-in shortcut has been registered.
  void run(const std::function<void(shell::AppHandle&)>& body) {
    app.run([&](shell::AppHandle& handle) {
      ASSERT_TRUE(extension->register_shortcut(handle, builtin_shortcut()));
      body(handle);
      // Ends the loop so that run returns. A failed ASSERT in the body returns from the body
      // alone, so this line is still reached.
      handle.exit(0);
    });
  }

  // Pass handled to learn whether the extension recognised the command name; leave it out when
  // that is not in question.
  TestInvocation call(shell::AppHandle& handle, const std::string& command, Json args, bool* handled = nullptr) {
    return testing::call_extension(*extension, handle, command, std::move(args), handled);
  }
};

TEST(ShortcutCommands, IsRegisteredAnswersFromTheStore) {
  CommandApp c;
  c.run([&](shell::AppHandle& handle) {
    EXPECT_EQ(c.call(handle, "is_registered", {{"shortcut", "ctrl+shift+r"}}).answer_json(), "true");
    // Spelling and spaces do not matter, since the text is parsed before the lookup. The next line
    // has the same key with another modifier, which is a different shortcut.
    EXPECT_EQ(c.call(handle, "is_registered", {{"shortcut", "Control + Shift + R"}}).answer_json(), "true");
    EXPECT_EQ(c.call(handle, "is_registered", {{"shortcut", "alt+r"}}).answer_json(), "false");
    // A text that cannot be parsed is an error, not a "false" answer.
    EXPECT_EQ(c.call(handle, "is_registered", {{"shortcut", "ctrl+"}}).error_text(),
              "Unexpected empty token while parsing hotkey: \"ctrl+\"");
  });
}

TEST(ShortcutCommands, RegisterRefusesTheTakenBuiltInCombination) {
  CommandApp c;
  c.run([&](shell::AppHandle& handle) {
    // Spelled differently from the built-in shortcut's canonical text but equal to it once parsed,
    // so it clashes. The id in the message is 0x208 shifted left by 16 bits plus 36, which is
    // 34078756.
    auto call = c.call(handle, "register", {{"shortcuts", {"Control+Shift+R"}}, {"handler", "__CHANNEL__:7"}});
    EXPECT_EQ(call.error_text(),
              "HotKey already registered: HotKey { modifiers: SHIFT | CONTROL, key: KeyR, id: 34078756 }");
  });
}

TEST(ShortcutCommands, RegisteredShortcutSendsOrderedEventsToItsChannel) {
  CommandApp c;
  // Declared outside the body so that the messages can be read after the loop has ended.
  std::shared_ptr<testing::RecordingChannel> channel;
  c.run([&](shell::AppHandle& handle) {
    auto call = c.call(handle, "register", {{"shortcuts", {"Alt+F1", "super+1"}}, {"handler", "__CHANNEL__:7"}});
    ASSERT_TRUE(call.answered_ok()) << call.answer_json();
    EXPECT_EQ(call.answer_json(), "null");
    channel = call.channel;
    // The backend reports a hot key by its id alone, so the extension has to find the shortcut and
    // its channel from that number.
    c.app.backend.deliver_hotkey(parsed("Alt+F1").id(), platform::KeyState::Pressed);
    c.app.backend.deliver_hotkey(parsed("Alt+F1").id(), platform::KeyState::Released);
    c.app.backend.deliver_hotkey(parsed("Super+Digit1").id(), platform::KeyState::Pressed);
    // This is the id of the built-in shortcut, which run registered without a channel.
    c.app.backend.deliver_hotkey(0x2080024u, platform::KeyState::Pressed);  // no channel of its own
  });
  const std::string alt_f1 = std::to_string(parsed("Alt+F1").id());
  const std::string super_1 = std::to_string(parsed("Super+Digit1").id());
  // Messages carry the canonical text, not the text used to register: "super+1" comes back as
  // "super+Digit1". The order of delivery is kept.
  EXPECT_EQ(channel->messages(), (std::vector<std::string>{
                                     R"({"shortcut":"alt+F1","id":)" + alt_f1 + R"(,"state":"Pressed"})",
                                     R"({"shortcut":"alt+F1","id":)" + alt_f1 + R"(,"state":"Released"})",
                                     R"({"shortcut":"super+Digit1","id":)" + super_1 + R"(,"state":"Pressed"})",
                                 }));
  // Three events that also went to the channel plus the one for the built-in shortcut: having a
  // channel does not bypass the app-wide handler.
  EXPECT_EQ(c.app_wide_calls, 4);
}

TEST(ShortcutCommands, RegisterWithAnUnreadableTextRegistersNothing) {
  CommandApp c;
  c.run([&](shell::AppHandle& handle) {
    // The readable "Alt+F1" comes first on purpose. It must not be registered when a later text in
    // the same list fails.
    auto call = c.call(handle, "register", {{"shortcuts", {"Alt+F1", "Alt+Nope"}}, {"handler", "__CHANNEL__:7"}});
    EXPECT_EQ(call.error_text(), "Unable to parse hotkey: \"Nope\" is not a valid key code");
    EXPECT_FALSE(c.extension->is_registered(parsed("Alt+F1")));
  });
  // The backend is checked as well as the extension's store, so a hot key left behind in just one
  // of them would show.
  EXPECT_EQ(c.app.backend.registered_hotkeys(), std::set<std::uint32_t>{0x2080024u});
}

TEST(ShortcutCommands, ArgumentErrorsNameTheArgumentAndCommand) {
  CommandApp c;
  c.run([&](shell::AppHandle& handle) {
    struct Case {
      std::string command;
      Json args;
      std::string message;
    };
    // Each case breaks one argument. The message names that argument and the command, and tells a
    // missing argument, a wrong type and arguments that are not an object apart. One wrong
    // element, like the 5 among the shortcuts, spoils the whole list.
    const std::vector<Case> cases = {
        {"register", Json::object({{"handler", "__CHANNEL__:7"}}),
         "invalid args `shortcuts` for command `register`: the argument is missing"},
        {"register", {{"shortcuts", "Alt+F1"}, {"handler", "__CHANNEL__:7"}},
         "invalid args `shortcuts` for command `register`: expected a list of shortcut texts"},
        {"register", {{"shortcuts", {"Alt+F1", 5}}, {"handler", "__CHANNEL__:7"}},
         "invalid args `shortcuts` for command `register`: expected a list of shortcut texts"},
        {"register", Json::object({{"shortcuts", {"Alt+F1"}}}),
         "invalid args `handler` for command `register`: the argument is missing"},
        {"register", {{"shortcuts", {"Alt+F1"}}, {"handler", 7}},
         "invalid args `handler` for command `register`: not a channel reference"},
        {"unregister", Json::object(), "invalid args `shortcuts` for command `unregister`: the argument is missing"},
        {"is_registered", Json::object(),
         "invalid args `shortcut` for command `is_registered`: the argument is missing"},
        {"is_registered", {{"shortcut", {"ctrl+shift+r"}}},
         "invalid args `shortcut` for command `is_registered`: expected a shortcut text"},
        {"is_registered", Json::array(),
         "invalid args `shortcut` for command `is_registered`: the arguments are not a JSON object"},
    };
    for (const auto& test : cases) {
      SCOPED_TRACE(test.command + " " + test.args.dump());
      EXPECT_EQ(c.call(handle, test.command, test.args).error_text(), test.message);
    }
    // Several cases had a valid "Alt+F1" with a missing or wrong handler, so this shows that
    // nothing is registered before the arguments have been checked.
    EXPECT_FALSE(c.extension->is_registered(parsed("Alt+F1")));
  });
}

TEST(ShortcutCommands, UnregisterAndUnregisterAllIncludeTheBuiltInShortcut) {
  CommandApp c;
  c.run([&](shell::AppHandle& handle) {
    ASSERT_TRUE(c.call(handle, "register", {{"shortcuts", {"Alt+F1"}}, {"handler", "__CHANNEL__:1"}}).answered_ok());
    // Another spelling of the built-in shortcut removes it, as the match is on the parsed
    // shortcut.
    EXPECT_EQ(c.call(handle, "unregister", {{"shortcuts", {"shift+control+KeyR"}}}).answer_json(), "null");
    EXPECT_FALSE(c.extension->is_registered(builtin_shortcut()));
    // "Alt+F2" was never registered, and removing it is an error rather than a silent success.
    EXPECT_EQ(c.call(handle, "unregister", {{"shortcuts", {"Alt+F2"}}}).error_text(),
              "Failed to unregister hotkey: the hot key is not registered");
    // Takes no arguments, so null is accepted where the other commands want an object.
    EXPECT_EQ(c.call(handle, "unregister_all", nullptr).answer_json(), "null");
    EXPECT_FALSE(c.extension->is_registered(parsed("Alt+F1")));
  });
  EXPECT_TRUE(c.app.backend.registered_hotkeys().empty());
}

TEST(ShortcutCommands, OtherCommandNamesAreLeftToTheBridge) {
  CommandApp c;
  c.run([&](shell::AppHandle& handle) {
    for (const char* name : {"register_all", "unregisterAll", "Register", "", "isRegistered"}) {
      // Starts as true so that the check below fails unless the call really sets it to false.
      bool handled = true;
      auto call = c.call(handle, name, {{"shortcuts", {"Alt+F1"}}, {"handler", "__CHANNEL__:1"}}, &handled);
      EXPECT_FALSE(handled) << name;
      // An unrecognised command must be left unanswered, neither resolved nor rejected. Names are
      // matched exactly, so "Register" and "isRegistered" do not count.
      EXPECT_FALSE(call.answer->has_value()) << name;
    }
  });
  EXPECT_EQ(c.app.backend.registered_hotkeys(), std::set<std::uint32_t>{0x2080024u});
}

}  // namespace
}  // namespace mirvel::global_shortcut
