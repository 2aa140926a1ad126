// The notifier against a stand-in notification server on the private bus.
#include "platform/gtk/desktop_notifier.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "bus_test_support.h"

namespace mirvel::platform::gtk {
namespace {

using testing::FakeBusService;
using testing::FakeNotificationServer;
using testing::flush_bus;
using testing::MockNotificationServer;
using testing::session_bus;
using testing::spin_until;

// Type annotations are on, so the expected texts tell a uint32 or a byte from a plain int32, which
// a comparison of bare values would miss.
std::string printed(GVariant* value) {
  GText text(g_variant_print(value, TRUE));
  return text.get();
}

// Every field differs from what a default notification sends, and the hints cover a string, a
// boolean, a byte and a negative int32. The body holds markup characters that must reach
// FakeNotificationServer unchanged, as it does not list body-markup.
FreedesktopNotify sample(const std::string& summary) {
  FreedesktopNotify notify;
  notify.app_name = "io.mirvel.app";
  notify.replaces_id = 7;
  notify.app_icon = "mirvel";
  notify.summary = summary;
  notify.body = "B & <b>";
  notify.actions = {"default", "Open"};
  notify.hints = {{"sound-name", std::string("message-new-email")},
                  {"suppress-sound", false},
                  {"urgency", std::uint8_t{1}},
                  {"x", std::int32_t{-5}}};
  notify.expire_timeout = 5000;
  return notify;
}

class DesktopNotifierTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so the tests can use the bus
  // without checking for null.
  void SetUp() override { ASSERT_NE(session_bus(), nullptr) << "the test needs a session bus (dbus-run-session)"; }
};

TEST_F(DesktopNotifierTest, SendsExactlyTheGivenArgumentsWithTypedHints) {
  FakeNotificationServer server(/*answers=*/true);
  // The notifier is a temporary, gone at the end of this statement; the notification has to arrive
  // all the same.
  DesktopNotifier().show(sample("A"));
  spin_until([&] { return !server.calls().empty(); });
  EXPECT_EQ(printed(server.calls()[0].get()),
            "('io.mirvel.app', uint32 7, 'mirvel', 'A', 'B & <b>', ['default', 'Open'], "
            "{'sound-name': <'message-new-email'>, 'suppress-sound': <false>, 'urgency': <byte 0x01>, "
            "'x': <-5>}, 5000)");  // an int32 is printed bare
}

// An id of 0 replaces nothing, and a timeout of -1 leaves the expiry to the server. An empty
// container has no element to show its type, hence the @as and @a{sv} prefixes in the printed
// text.
TEST_F(DesktopNotifierTest, EmptyListsAndDefaultsTravelAsSuch) {
  FakeNotificationServer server(/*answers=*/true);
  FreedesktopNotify notify;
  notify.summary = "only a summary";
  DesktopNotifier().show(notify);
  spin_until([&] { return !server.calls().empty(); });
  EXPECT_EQ(printed(server.calls()[0].get()),
            "('', uint32 0, '', 'only a summary', '', @as [], @a{sv} {}, -1)");
}

TEST_F(DesktopNotifierTest, AHungServerHoldsBackNeitherTheCallerNorLaterNotifications) {
  FakeNotificationServer server(/*answers=*/false);
  // Declared after the server and so destroyed before it: the error replies the server sends at
  // its end find the notifier already gone.
  DesktopNotifier notifier;
  notifier.show(sample("first"));
  notifier.show(sample("second"));
  // Both arrive although the first is never answered.
  spin_until([&] { return server.calls().size() >= 2; });
  EXPECT_NE(printed(server.calls()[0].get()).find("'first'"), std::string::npos);
  EXPECT_NE(printed(server.calls()[1].get()).find("'second'"), std::string::npos);
}

TEST_F(DesktopNotifierTest, CallsLeaveInTheOrderOfShowAlsoWhileConnecting) {
  FakeNotificationServer server(/*answers=*/true);
  DesktopNotifier notifier;  // not connected yet: the first calls wait for the bus
  const std::vector<std::string> summaries = {"1", "2", "3", "4", "5", "6"};
  // The loop does not run between these calls, so all six are requested before any reply could be
  // handled.
  for (const std::string& summary : summaries) notifier.show(sample(summary));
  spin_until([&] { return server.calls().size() >= summaries.size(); });
  for (std::size_t at = 0; at < summaries.size(); ++at) {
    EXPECT_NE(printed(server.calls()[at].get()).find("'" + summaries[at] + "'"), std::string::npos) << at;
  }
}

TEST_F(DesktopNotifierTest, WithoutAServerTheNotificationIsDroppedNotKept) {
  DesktopNotifier notifier;
  {
    FakeNotificationServer first(/*answers=*/true);
    // Gets the notifier connected, so that "lost" below meets a missing server and not a
    // connection still being set up. The end of this block waits until the name is free.
    notifier.show(sample("warm-up"));
    spin_until([&] { return !first.calls().empty(); });
  }
  notifier.show(sample("lost"));
  // Once this round trip is back the Notify above has been refused by the bus.
  flush_bus();
  FakeNotificationServer server(/*answers=*/true);
  notifier.show(sample("seen"));
  spin_until([&] { return !server.calls().empty(); });
  // Gives a wrongly kept "lost" time to arrive as well, before the count is checked.
  flush_bus();
  ASSERT_EQ(server.calls().size(), 1u);
  EXPECT_NE(printed(server.calls()[0].get()).find("'seen'"), std::string::npos);
}

// D-Bus strings must be valid UTF-8. The byte c3 opens a two-byte sequence but a space follows,
// and fe occurs nowhere in UTF-8; each is expected to become U+FFFD, encoded as ef bf bd.
TEST_F(DesktopNotifierTest, TextThatIsNotUtf8IsRepairedInsteadOfBreakingTheCall) {
  FakeNotificationServer server(/*answers=*/true);
  FreedesktopNotify notify = sample("bad \xc3 text");
  notify.hints = {{"sound-name", std::string("\xfe")}};
  DesktopNotifier().show(notify);
  spin_until([&] { return !server.calls().empty(); });
  const std::string text = printed(server.calls()[0].get());
  EXPECT_NE(text.find("'bad \xef\xbf\xbd text'"), std::string::npos) << text;
  EXPECT_NE(text.find("{'sound-name': <'\xef\xbf\xbd'>}"), std::string::npos) << text;
}

// The summary and body of each Notify the mock server received.
std::vector<std::pair<std::string, std::string>> received(const MockNotificationServer& server) {
  std::vector<std::pair<std::string, std::string>> texts;
  for (const GVariantRef& arguments : server.calls("Notify")) {
    // Counting from 0, summary and body are the fourth and fifth arguments of Notify. The mock
    // records arguments as av, so each child is a variant that has to be opened before its string
    // can be read.
    GVariantRef summary(g_variant_get_child_value(arguments.get(), 3));
    GVariantRef body(g_variant_get_child_value(arguments.get(), 4));
    GVariantRef summary_text(g_variant_get_variant(summary.get()));
    GVariantRef body_text(g_variant_get_variant(body.get()));
    texts.emplace_back(g_variant_get_string(summary_text.get(), nullptr),
                       g_variant_get_string(body_text.get(), nullptr));
  }
  return texts;
}

// The summary carries markup characters too, so that escaping it by mistake would show.
FreedesktopNotify page_text(const std::string& body) {
  FreedesktopNotify notify;
  notify.summary = "R&D <v2>";
  notify.body = body;
  return notify;
}

// Mixes a bare ampersand, tags, quotes and an entity that is already written out. Escaping must
// treat that entity as text, so its &amp; becomes &amp;amp;.
constexpr const char* kPageBody = "R&D <v2> <a href=\"https://x.test/\">go</a><img src=\"file:///x\"/> &amp; \"q\" 'a'";

TEST_F(DesktopNotifierTest, TheBodyIsEscapedOnlyForAServerThatRendersMarkup) {
  struct Case {
    const char* capabilities;
    const char* body_sent;
  };
  const Case cases[] = {
      {"", /* the template's defaults list body-markup */
       "R&amp;D &lt;v2&gt; &lt;a href=\"https://x.test/\"&gt;go&lt;/a&gt;&lt;img src=\"file:///x\"/&gt; &amp;amp; "
       "\"q\" 'a'"},
      {"body body-hyperlinks body-images", kPageBody},
  };
  // Each round starts a fresh server and notifier. The second list names hyperlinks and images but
  // not body-markup, so the body has to stay as it is.
  for (const Case& c : cases) {
    MockNotificationServer server(c.capabilities);
    DesktopNotifier notifier;
    notifier.show(page_text(kPageBody));
    notifier.show(page_text("plain"));
    spin_until([&] { return received(server).size() >= 2; });
    const auto texts = received(server);
    // The summary is plain text for every server.
    EXPECT_EQ(texts[0], std::make_pair(std::string("R&D <v2>"), std::string(c.body_sent))) << c.capabilities;
    EXPECT_EQ(texts[1].second, "plain");
    // Two notifications were shown, so a single query means the second one reused the first
    // answer.
    EXPECT_EQ(server.calls("GetCapabilities").size(), 1u) << "asked once";
  }
}

TEST_F(DesktopNotifierTest, AServerThatTakesOverIsAskedAfresh) {
  // One notifier lives through both servers. If it kept the first one's capabilities, the second
  // body would arrive as a<b instead of a&lt;b.
  DesktopNotifier notifier;
  {
    MockNotificationServer plain("body");
    notifier.show(page_text("a<b"));
    spin_until([&] { return !received(plain).empty(); });
    EXPECT_EQ(received(plain)[0].second, "a<b");
  }
  MockNotificationServer rendering;
  notifier.show(page_text("a<b"));
  spin_until([&] { return !received(rendering).empty(); });
  EXPECT_EQ(received(rendering)[0].second, "a&lt;b");
}

// Clicks the notifier reported, each with its activation token.
struct ClickLog {
  std::vector<std::string> tokens;
  // The callback points at this log, so the log has to outlive the notifier; the tests declare it
  // first for that reason.
  DesktopNotifier::Clicked sink() {
    return [this](const std::string& token) { tokens.push_back(token); };
  }
};

// Shows `count` notifications and waits until the server has answered them all.
void show_answered(DesktopNotifier& notifier, FakeNotificationServer& server, std::size_t count) {
  for (std::size_t at = 0; at < count; ++at) notifier.show(sample("n" + std::to_string(at)));
  // Needs a server with no earlier Notify, as the count covers its whole life. The server records
  // a call before replying to it, so reaching the count does not yet mean that the notifier knows
  // the ids.
  spin_until([&] { return server.calls().size() >= count; });
  // The answers left the server before anything it sends next.
  flush_bus();
}

TEST_F(DesktopNotifierTest, AClickOnOurNotificationReportsItWithTheTokenSentJustBefore) {
  FakeNotificationServer server(/*answers=*/true);
  ClickLog clicks;
  DesktopNotifier notifier(clicks.sink());
  show_answered(notifier, server, 1);
  // The fresh server numbers from 1, so id 1 is the notification just shown.
  server.emit("ActivationToken", g_variant_new("(us)", 1u, "token-1"));
  server.emit("ActionInvoked", g_variant_new("(us)", 1u, "default"));
  spin_until([&] { return clicks.tokens.size() == 1; });
  EXPECT_EQ(clicks.tokens[0], "token-1");
  // A token is good for one click: a later click without one has none.
  server.emit("ActionInvoked", g_variant_new("(us)", 1u, "default"));
  spin_until([&] { return clicks.tokens.size() == 2; });
  EXPECT_EQ(clicks.tokens[1], "");
}

TEST_F(DesktopNotifierTest, OnlyTheDefaultActionOfOneOfOurShownNotificationsCounts) {
  FakeNotificationServer server(/*answers=*/true);
  ClickLog clicks;
  DesktopNotifier notifier(clicks.sink());
  show_answered(notifier, server, 2);  // ids 1 and 2
  // Each of these is ignored; they all come from the server itself.
  server.emit("ActionInvoked", g_variant_new("(us)", 99u, "default"));  // another program's notification
  server.emit("ActionInvoked", g_variant_new("(us)", 1u, "reply"));     // another action
  server.emit("ActionInvoked", g_variant_new("(ss)", "1", "default"));  // malformed
  server.emit("ActionInvoked", g_variant_new("(u)", 1u));
  // Neither token may stick: one names an unknown id, the other has a number where the text
  // belongs. The click on id 2 at the end is therefore expected without a token.
  server.emit("ActivationToken", g_variant_new("(us)", 99u, "foreign-token"));
  server.emit("ActivationToken", g_variant_new("(uu)", 2u, 5u));
  server.emit("NotificationClosed", g_variant_new("(uu)", 1u, 2u));
  server.emit("ActionInvoked", g_variant_new("(us)", 1u, "default"));  // closed already
  // The one that counts, sent last: once it is seen, all the above were.
  server.emit("ActionInvoked", g_variant_new("(us)", 2u, "default"));
  spin_until([&] { return !clicks.tokens.empty(); });
  // Lets a surplus click come in before the exact comparison, which allows one entry.
  flush_bus();
  EXPECT_EQ(clicks.tokens, std::vector<std::string>{""});
}

// The impostor only sends signals, so its interface has no methods; one must still be declared
// because FakeBusService registers the first interface of the XML.
constexpr const char* kEmptyInterfaceXml = "<node><interface name='org.freedesktop.Notifications'></interface></node>";

TEST_F(DesktopNotifierTest, SignalsFromAnyoneButTheServerThatShowedTheNotificationAreIgnored) {
  FakeNotificationServer server(/*answers=*/true);
  ClickLog clicks;
  DesktopNotifier notifier(clicks.sink());
  show_answered(notifier, server, 1);
  // Uses the real server's object path, interface and id 1, so the sender is what sets its signals
  // apart.
  FakeBusService impostor("org.example.Impostor", "/org/freedesktop/Notifications", kEmptyInterfaceXml,
                          [](const std::string&, const std::string&, GVariant*, GDBusMethodInvocation*) {});
  const char* us = g_dbus_connection_get_unique_name(session_bus());
  // Broadcast, and sent straight to this connection, where no match rule filters the sender.
  for (const char* destination : {static_cast<const char*>(nullptr), us}) {
    impostor.emit("org.freedesktop.Notifications", "ActivationToken", g_variant_new("(us)", 1u, "stolen"), destination);
    impostor.emit("org.freedesktop.Notifications", "ActionInvoked", g_variant_new("(us)", 1u, "default"), destination);
  }
  // The bus keeps order per sender, not between two connections, so the impostor's signals are let
  // through before the server sends the real click.
  flush_bus();
  server.emit("ActionInvoked", g_variant_new("(us)", 1u, "default"));
  spin_until([&] { return !clicks.tokens.empty(); });
  // If an impostor's signal had counted, the log would hold another entry or the token "stolen".
  flush_bus();
  EXPECT_EQ(clicks.tokens, std::vector<std::string>{""});
}

TEST_F(DesktopNotifierTest, AServerThatTookOverCannotActOnThePreviousServersIds) {
  ClickLog clicks;
  DesktopNotifier notifier(clicks.sink());
  {
    FakeNotificationServer first(/*answers=*/true);
    show_answered(notifier, first, 1);
  }
  FakeNotificationServer second(/*answers=*/true);
  // Sent before this server has shown anything. It leaves on the same connection as the later
  // answer to Notify, so the notifier gets it while id 1 can only stem from the first server.
  second.emit("ActionInvoked", g_variant_new("(us)", 1u, "default"));  // the first server's id 1
  show_answered(notifier, second, 1);                                  // now the second's id 1
  second.emit("ActionInvoked", g_variant_new("(us)", 1u, "default"));
  spin_until([&] { return !clicks.tokens.empty(); });
  flush_bus();
  // Two clicks on id 1 were sent, and the one made after the second server had shown its own
  // notification is the one to count.
  EXPECT_EQ(clicks.tokens.size(), 1u);
}

TEST_F(DesktopNotifierTest, EscapingLeavesEverythingButTheMarkupCharactersAlone) {
  EXPECT_EQ(markup_escaped(""), "");
  // The ampersands that the replacements bring in are not escaped again: < gives &lt; and not
  // &amp;lt;.
  EXPECT_EQ(markup_escaped("&&<<>>"), "&amp;&amp;&lt;&lt;&gt;&gt;");
  // Quotes, a newline and characters of two and three bytes pass through byte for byte.
  EXPECT_EQ(markup_escaped("\"'\n\xc3\xa9 \xe2\x82\xac"), "\"'\n\xc3\xa9 \xe2\x82\xac");
}

}  // namespace
}  // namespace mirvel::platform::gtk
