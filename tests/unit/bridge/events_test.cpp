/*
 * Checks how events travel between pages and the shell: first the plain functions that judge
 * names, match targets and write scripts, then the page commands listen, unlisten, emit and
 * emit_to, then window events. The command tests send endpoint requests as local content through
 * one helper and watch two results, the answer text and the scripts evaluated in the page. The id
 * in a listen answer ties the two together, because a delivery script must name exactly the ids of
 * the listeners reached. Recorded scripts pile up in order within a test, so positions and
 * before-and-after counts carry meaning.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/event_name.h"
#include "bridge/event_scripts.h"
#include "bridge/event_target.h"
#include "bridge_test_app.h"

namespace mirvel::bridge {
namespace {

using namespace testing;
using shell::Json;
using Kind = EventTarget::Kind;

TEST(EventNames, LettersDigitsAndFourMarksOfAnyScript) {
  // The four marks are - / : and _. Nothing asks for a first letter or a minimum length, so the
  // empty name passes, and a lone non-ASCII digit or a superscript counts as alphanumeric.
  for (const std::string name : {"chat:message/new_1", "", "a-b", "\xC3\xA9v\xC3\xA9nement", "\xD0\xB4\xD0\xB0",
                                 "\xE4\xBC\x9A\xE8\xAD\xB0", "\xD9\xA3", "x\xC2\xB2", "__proto__"}) {
    EXPECT_TRUE(is_valid_event_name(name)) << name;
  }
  // The emoji is a symbol rather than a letter, and the last name ends in the line separator
  // U+2028. Bytes that are not UTF-8 fail too: \xC0\xAF is an overlong spelling of the slash and
  // must not pass as the permitted mark.
  for (const std::string name : {"chat message", "a.b", "a\tb", "emoji\xF0\x9F\x98\x80", "a+b", "a'b", "\xFF",
                                 "\xC0\xAF", "x\xE2\x80\xA8"}) {
    EXPECT_FALSE(is_valid_event_name(name)) << name;
  }
  // Table edges from the character database: ASCII digits and letters, a
  // letter beyond the Basic Multilingual Plane, an unassigned code point.
  EXPECT_TRUE(is_unicode_alphanumeric('0') && is_unicode_alphanumeric('9'));
  EXPECT_TRUE(is_unicode_alphanumeric('A') && is_unicode_alphanumeric('z'));
  // Direct neighbours of the ASCII letter ranges: @ comes just before A, [ just after Z and the
  // backtick just before a, so a bound that is off by one shows up here.
  EXPECT_FALSE(is_unicode_alphanumeric('@') || is_unicode_alphanumeric('[') || is_unicode_alphanumeric('`'));
  EXPECT_TRUE(is_unicode_alphanumeric(0x20000));   // CJK Extension B, first
  EXPECT_FALSE(is_unicode_alphanumeric(0x0378));   // unassigned
  EXPECT_FALSE(is_unicode_alphanumeric(0x10FFFF));
}

TEST(EventTargets, ParseAndWriteTheTaggedForm) {
  for (const Json& json : {Json{{"kind", "Any"}}, Json{{"kind", "App"}}, Json{{"kind", "AnyLabel"}, {"label", "x"}},
                           Json{{"kind", "Window"}, {"label", "main"}}, Json{{"kind", "Webview"}, {"label", "main"}},
                           Json{{"kind", "WebviewWindow"}, {"label", "main"}}}) {
    auto target = parse_event_target(json);
    ASSERT_TRUE(target) << json.dump();
    // Whole objects are compared, so Any and App must be written without a label member; an empty
    // one would already differ.
    EXPECT_EQ(event_target_json(*target), json);
  }
  EXPECT_EQ(parse_event_target(Json{{"kind", "Window"}}).error().message, "missing field `label`");
  EXPECT_EQ(parse_event_target(Json{{"kind", "Tab"}}).error().message,
            "unknown variant `Tab`, expected one of `Any`, `AnyLabel`, `App`, `Window`, `Webview`, `WebviewWindow`");
  EXPECT_FALSE(parse_event_target(Json("Any")));
}

TEST(EventTargets, WhichListenersAnEmissionReaches) {
  const EventTarget any{Kind::Any, ""}, app{Kind::App, ""};
  auto t = [](Kind kind, const char* label) { return EventTarget{kind, label}; };
  struct Case {
    EventTarget emitted, listener;
    bool reaches;
  };
  // Rules the rows pin down, for a page labelled main: a listener on Any hears what is sent to
  // Any, to App or to its own page's label, but not what is sent to webview other. AnyLabel
  // matches by label alone, whichever side it stands on. WebviewWindow matches Window and Webview
  // with the same label, while those two do not match each other. Labels are case-sensitive.
  const std::vector<Case> cases = {
      {any, t(Kind::Window, "other"), true},
      {t(Kind::Window, "main"), t(Kind::Window, "main"), true},
      {t(Kind::Window, "other"), t(Kind::Window, "other"), true},  // exact target, whatever page holds it
      {t(Kind::Window, "main"), t(Kind::Window, "Main"), false},
      {t(Kind::Window, "main"), any, true},
      {t(Kind::Webview, "other"), any, false},
      {app, any, true},
      {app, app, true},
      {app, t(Kind::Window, "main"), false},
      {t(Kind::Window, "main"), app, false},
      {t(Kind::AnyLabel, "main"), t(Kind::Webview, "main"), true},
      {t(Kind::Window, "main"), t(Kind::AnyLabel, "main"), true},
      {t(Kind::WebviewWindow, "main"), t(Kind::Window, "main"), true},
      {t(Kind::Webview, "main"), t(Kind::WebviewWindow, "main"), true},
      {t(Kind::Window, "main"), t(Kind::Webview, "main"), false},
      {t(Kind::AnyLabel, "x"), t(Kind::Window, "main"), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(emission_reaches(c.emitted, c.listener, "main", "main"), c.reaches)
        << event_target_json(c.emitted).dump() << " -> " << event_target_json(c.listener).dump();
  }
}

class EventCommands : public ::testing::Test {
 protected:
  BridgeTestApp app;

  // Calls an event command from local content; returns "ok <json>" or "error <json>".
  std::string call(const std::string& command, const Json& args, const std::string& webview = "main") {
    // %3A and %7C decode to : and |, which makes the path name plugin:event|listen when command is
    // listen.
    auto request = endpoint_post(app.key(), "/plugin%3Aevent%7C" + command, kLocalOrigin, args.dump());
    request.webview_label = webview;
    auto response = send(app, request);
    if (!response) return "<no answer>";
    return header_of(*response, "Bridge-Response") + " " + body_of(*response);
  }
};

TEST_F(EventCommands, InvalidNamesAndArgumentsGetTheInvalidArgsText) {
  app.run([&](shell::AppHandle&) {
    const Json any = {{"kind", "Any"}};
    const auto invalid = [](const std::string& arg, const std::string& command, const std::string& why) {
      return "error " + Json("invalid args `" + arg + "` for command `" + command + "`: " + why).dump();
    };
    const std::string why = std::string(kInvalidEventNameReason);
    EXPECT_EQ(call("listen", {{"event", "chat message"}, {"target", any}, {"handler", 1}}),
              invalid("event", "listen", why));
    EXPECT_EQ(call("emit", {{"event", "a.b"}}), invalid("event", "emit", why));
    EXPECT_EQ(call("unlisten", {{"event", "a b"}, {"eventId", 1}}), invalid("event", "unlisten", why));
    EXPECT_EQ(call("emit_to", {{"target", any}, {"event", "a.b"}}), invalid("event", "emit_to", why));
    EXPECT_EQ(call("listen", Json::object()), invalid("event", "listen", "the argument is missing"));
    EXPECT_EQ(call("listen", {{"event", 1}}), invalid("event", "listen", "expected a string, found 1"));
    EXPECT_EQ(call("listen", {{"event", "e"}, {"target", any}, {"handler", -1}}),
              invalid("handler", "listen", "expected an unsigned 32-bit integer, found -1"));
    EXPECT_EQ(call("listen", {{"event", "e"}, {"target", {{"kind", "Window"}}}, {"handler", 1}}),
              invalid("target", "listen", "missing field `label`"));
    // The target of emit_to is read before the event name.
    EXPECT_EQ(call("emit_to", {{"event", "a.b"}}), invalid("target", "emit_to", "the argument is missing"));
    EXPECT_EQ(call("emit", Json::array()), invalid("event", "emit", "the arguments are not a JSON object"));
  });
  EXPECT_TRUE(app.scripts().empty());
}

TEST_F(EventCommands, ListenEmitAndUnlisten) {
  std::string first, second;
  app.run([&](shell::AppHandle&) {
    first = call("listen", {{"event", "chat:message/new_1"}, {"target", {{"kind", "Any"}}}, {"handler", 100}});
    // This listener lives in page main but asks for events of window other. That difference
    // separates the two emissions below: it hears the one without a target and misses the one sent
    // to window main.
    second = call("listen", {{"event", "chat:message/new_1"},
                             {"target", {{"kind", "Window"}, {"label", "other"}}},
                             {"handler", 200}});
    EXPECT_EQ(call("listen", {{"event", ""}, {"target", {{"kind", "Any"}}}, {"handler", 300}}).substr(0, 3), "ok ");
    // Counting goes by the webview that registered, not by the target, so the listener aimed at
    // other is one of the three.
    EXPECT_EQ(app.bridge->state().listeners.listener_count("main"), 3u);
    EXPECT_EQ(call("emit", {{"event", "chat:message/new_1"}, {"payload", {{"text", "hi"}}}}), "ok null");
    // With no payload argument the delivered payload is null, as script 4 shows below.
    EXPECT_EQ(call("emit_to", {{"target", {{"kind", "Window"}, {"label", "main"}}}, {"event", "chat:message/new_1"}}),
              "ok null");
    EXPECT_EQ(call("emit", {{"event", "nobody-listens"}}), "ok null");
  });
  // Dropping the three characters of "ok " leaves the bare id. An error answer would leave text
  // that std::stoul rejects by throwing.
  const auto id1 = first.substr(3), id2 = second.substr(3);
  ASSERT_LT(std::stoul(id1), std::stoul(id2));
  const auto scripts = app.scripts();
  // Three listens give scripts 0 to 2, the emit gives 3 and the emit_to gives 4; the emission
  // nobody listens to adds none. The check is an assertion because the lines below index into the
  // list.
  ASSERT_EQ(scripts.size(), 5u);
  EXPECT_NE(scripts[0].find("{value: {target: {\"kind\":\"Any\"}, handlerId: 100}, configurable: true"),
            std::string::npos)
      << scripts[0];
  EXPECT_NE(scripts[0].find("Object.defineProperty(listeners[event], " + id1), std::string::npos);
  EXPECT_EQ(scripts[3], deliver_event_script("chat:message/new_1", "{\"text\":\"hi\"}",
                                             {static_cast<std::uint32_t>(std::stoul(id1)),
                                              static_cast<std::uint32_t>(std::stoul(id2))}));
  // Sent to window "main": the Any listener of that page, not the one for window "other".
  EXPECT_EQ(scripts[4], deliver_event_script("chat:message/new_1", "null",
                                             {static_cast<std::uint32_t>(std::stoul(id1))}));
}

TEST_F(EventCommands, UnlistenAndLostDocumentsForgetListeners) {
  app.run([&](shell::AppHandle&) {
    const std::string id = call("listen", {{"event", "e"}, {"target", {{"kind", "Any"}}}, {"handler", 1}}).substr(3);
    call("listen", {{"event", "e"}, {"target", {{"kind", "Any"}}}, {"handler", 2}});
    EXPECT_EQ(call("unlisten", {{"event", "e"}, {"eventId", std::stoul(id)}}), "ok null");
    EXPECT_EQ(app.bridge->state().listeners.listener_count("main"), 1u);
    EXPECT_EQ(app.scripts().back(), unregister_listener_script("e", static_cast<std::uint32_t>(std::stoul(id))));
    // Losing the document drops the remaining listener without an unlisten call, since the page
    // functions behind it are gone.
    app.backend.deliver_document_lost("main");
    EXPECT_EQ(app.bridge->state().listeners.listener_count("main"), 0u);
    const auto before = app.scripts().size();
    call("emit", {{"event", "e"}});
    EXPECT_EQ(app.scripts().size(), before);
  });
}

TEST_F(EventCommands, WindowEventsReachThePageUnderReservedNamesWithTheirPayloads) {
  using platform::WindowEventKind;
  struct Case {
    platform::WindowEvent event;
    const char* name;
    const char* payload;
  };
  // Payloads are compared as text, so key order counts: height stands before width. FileDragOver
  // carries paths in the event, but its payload holds just the position, while the enter and drop
  // payloads hold both. Events without data deliver null.
  const std::vector<Case> cases = {
      {{WindowEventKind::Resized, platform::PhysicalSize{2560, 1600}},
       "mirvel://resized",
       R"({"height":1600,"width":2560})"},
      {{WindowEventKind::Moved, platform::PhysicalPosition{-1920, 40}}, "mirvel://moved", R"({"x":-1920,"y":40})"},
      {{WindowEventKind::ScaleFactorChanged, platform::ScaleFactorChange{1.5, {1920, 1200}}},
       "mirvel://scale-factor-changed",
       R"({"scaleFactor":1.5,"size":{"height":1200,"width":1920}})"},
      {{WindowEventKind::ThemeChanged, platform::Theme::Dark}, "mirvel://theme-changed", R"("dark")"},
      {{WindowEventKind::ThemeChanged, platform::Theme::Light}, "mirvel://theme-changed", R"("light")"},
      {{WindowEventKind::FileDragEntered, platform::FileDrag{{"/tmp/a b.txt", "/tmp/\xC3\xA9'\"\\.pdf"}, {10, 20}}},
       "mirvel://file-drag-entered",
       R"({"paths":["/tmp/a b.txt","/tmp/é'\"\\.pdf"],"position":{"x":10,"y":20}})"},
      {{WindowEventKind::FileDragOver, platform::FileDrag{{"/tmp/a"}, {11, 21}}},
       "mirvel://file-drag-over",
       R"({"position":{"x":11,"y":21}})"},
      {{WindowEventKind::FileDropped, platform::FileDrag{{"/tmp/a"}, {12, 22}}},
       "mirvel://file-dropped",
       R"({"paths":["/tmp/a"],"position":{"x":12,"y":22}})"},
      {{WindowEventKind::FileDragLeft}, "mirvel://file-drag-left", "null"},
      {{WindowEventKind::Focused}, "mirvel://focus", "null"},
      {{WindowEventKind::Unfocused}, "mirvel://blur", "null"},
      {{WindowEventKind::CloseRequested}, "mirvel://close-requested", "null"},
      {{WindowEventKind::Destroyed}, "mirvel://destroyed", "null"},
      {{WindowEventKind::WebviewCreated, platform::WebviewCreation{"second"}},
       "mirvel://webview-created",
       R"({"label":"second"})"},
  };
  app.run([&](shell::AppHandle&) {
    for (const auto& c : cases) {
      const auto id = call("listen", {{"event", c.name}, {"target", {{"kind", "Any"}}}, {"handler", 7}}).substr(3);
      const auto before = app.scripts().size();
      app.bridge->on_window_event(app.handle(), "main", c.event);
      const auto scripts = app.scripts();
      // A failure here returns from the lambda and so skips the remaining cases.
      ASSERT_EQ(scripts.size(), before + 1) << c.name;
      EXPECT_EQ(scripts.back(), deliver_event_script(c.name, c.payload, {static_cast<std::uint32_t>(std::stoul(id))}))
          << c.name;
      // Without this the second ThemeChanged case would reach two listeners and its script would
      // name two ids. Unlisten evaluates a script of its own, which is why before is read anew in
      // each round.
      call("unlisten", {{"event", c.name}, {"eventId", std::stoul(id)}});
    }
  });
}

TEST_F(EventCommands, WindowEventsWithoutAListenerEvaluateNothing) {
  using platform::WindowEventKind;
  app.run([&](shell::AppHandle&) {
    // Listeners that these emissions do not reach: another name, another window.
    call("listen", {{"event", "mirvel://moved"}, {"target", {{"kind", "Any"}}}, {"handler", 1}});
    call("listen",
         {{"event", "mirvel://resized"}, {"target", {{"kind", "Window"}, {"label", "other"}}}, {"handler", 2}});
    // Read after the listens, because each of them evaluates a script. From here 500 resizes,
    // widths 900 to 1399, and the three other events must add nothing.
    const auto before = app.scripts().size();
    // A resize drag: many events, all delivered the way the desktop does.
    for (std::uint32_t width = 900; width < 1400; ++width)
      app.backend.deliver_window_event("main", {WindowEventKind::Resized, platform::PhysicalSize{width, 700}});
    app.backend.deliver_window_event("main", {WindowEventKind::FileDragOver, platform::FileDrag{{}, {1, 1}}});
    app.backend.deliver_window_event("main", {WindowEventKind::ThemeChanged, platform::Theme::Dark});
    app.backend.deliver_minimize("main");  // no reserved name at all
    EXPECT_EQ(app.scripts().size(), before);
  });
}

TEST_F(EventCommands, ANewWebviewIsToldToEveryPageAndOtherEventsOnlyToTheirWindow) {
  std::string created, resized;
  app.run([&](shell::AppHandle&) {
    // Both listeners sit in page main on target Any, and both events below come from window
    // second; only the kind of event decides whether main hears it.
    created = call("listen", {{"event", "mirvel://webview-created"}, {"target", {{"kind", "Any"}}}, {"handler", 1}})
                  .substr(3);
    resized = call("listen", {{"event", "mirvel://resized"}, {"target", {{"kind", "Any"}}}, {"handler", 2}}).substr(3);
    const auto before = app.scripts().size();
    app.backend.deliver_window_event("second", {platform::WindowEventKind::Resized, platform::PhysicalSize{1, 1}});
    EXPECT_EQ(app.scripts().size(), before);
    app.backend.deliver_window_event("second",
                                     {platform::WindowEventKind::WebviewCreated, platform::WebviewCreation{"second"}});
  });
  EXPECT_EQ(app.scripts().back(), deliver_event_script("mirvel://webview-created", R"({"label":"second"})",
                                                       {static_cast<std::uint32_t>(std::stoul(created))}));
}

TEST(EventScripts, DeliveryQuotesTheNameSafely) {
  EXPECT_EQ(single_quoted("a'b\\c\n\xE2\x80\xA8"), "'a\\'b\\\\c\\x0a\\u2028'");
  // The guard lets the script do nothing in a page that has not defined the function. The payload
  // text is inserted as it stands, so it must already be a valid expression.
  EXPECT_EQ(deliver_event_script("e", "1", {4, 5}),
            "(function () {\n"
            "  if (typeof window.__internal_unstable_listeners_function_id__ !== 'function') return;\n"
            "  window.__internal_unstable_listeners_function_id__({event: 'e', payload: 1}, [4,5]);\n"
            "})()");
}

}  // namespace
}  // namespace mirvel::bridge
