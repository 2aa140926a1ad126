// The one instance on the test's session bus: the first claim owns the
// application's name and answers org.freedesktop.Application; what a later
// start sends is checked before the loop hears of it.
#include "platform/gtk/single_instance.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend_harness.h"
#include "config/app_config.h"
#include "platform/meeting_link.h"
#include "platform/gtk/glib_owners.h"
#include "platform/gtk/gtk_backend.h"
#include "platform/gtk/private_session_bus.h"
#include "platform/gtk/single_instance_data.h"
#include "portal_standin.h"

namespace mirvel::platform::gtk::testing {
namespace {

constexpr const char* kIdentifier = "io.mirvel.unit-test";
constexpr const char* kPath = "/io/mirvel/unit_test";

// Calls the owner as a later start would; returns the error's text, or "ok".
std::string call(const char* method, GVariant* parameters) {
  // Each call gets a bus connection of its own and closes it again, so the owner hears a sender
  // other than itself, as it would from a separate process.
  auto bus = open_private_session_bus();
  if (!bus) return bus.error().message;
  GError* raw_error = nullptr;
  // Blocks for at most 5000 ms. The call takes over a floating parameters variant, so callers pass
  // a freshly built one and never unref it. The null reply type accepts whatever the method
  // returns.
  GVariantRef reply(g_dbus_connection_call_sync(bus->get(), kIdentifier, kPath, "org.freedesktop.Application", method,
                                                parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                                                &raw_error));
  GErrorOwner error(raw_error);
  close_private_session_bus(*bus);
  // GDBus sets the error exactly when the reply is null, so error can be read here. The text of an
  // error from the other side starts with its D-Bus name, as in "GDBus.Error:<name>: <message>",
  // and callers therefore search in it instead of comparing the whole.
  return reply ? "ok" : error->message;
}

// Builds the (asa{sv}) arguments of Open: the links, then the platform data, which stays an empty
// dictionary without a key. g_variant_new() ends both builders, so neither needs clearing, and the
// result is floating for call() to consume. Because the array type is given up front, an empty
// list of links works too.
GVariant* open_call(const std::vector<std::string>& uris, const char* key = nullptr, GVariant* value = nullptr) {
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE_STRING_ARRAY);
  for (const auto& uri : uris) g_variant_builder_add(&list, "s", uri.c_str());
  GVariantBuilder data;
  g_variant_builder_init(&data, G_VARIANT_TYPE_VARDICT);
  if (key != nullptr) g_variant_builder_add(&data, "{sv}", key, value);
  return g_variant_new("(asa{sv})", &list, &data);
}

// Counts over the whole record, including lines that next() has already returned. rfind() from
// position 0 can match only at the start, so this is a prefix test.
std::size_t activations(const BackendHarness& h) {
  std::size_t count = 0;
  for (const auto& line : h.lines()) count += line.rfind("activation ", 0) == 0 ? 1 : 0;
  return count;
}

// The seven refusals come before the two good calls, so the final count of 2 also shows that no
// refused call was recorded as an activation.
TEST(GtkSingleInstance, TheOwnerTakesOneCheckedLinkAndRefusesTheRest) {
  BackendHarness harness;
  ASSERT_EQ(harness.backend().claim_instance(kIdentifier, {}).role, InstanceRole::Primary);
  EXPECT_TRUE(bus_name_owned(kIdentifier));
  harness.run([](BackendHarness& h) {
    struct Refusal {
      const char* what;
      const char* method;
      GVariant* parameters;
      const char* said;
    };
    const Refusal refusals[] = {
        {"no link", "Open", open_call({}), "exactly one link"},
        {"two links", "Open", open_call({"mirvel://meet/a", "mirvel://meet/b"}), "exactly one link"},
        {"a link over 8 KiB", "Open", open_call({"mirvel://meet/" + std::string(kMaxHandedLinkBytes, 'a')}),
         "too long"},
        {"a token that is no string", "Open",
         open_call({"mirvel://meet/a"}, "activation-token", g_variant_new_uint32(7)), "activation-token"},
        {"a startup id with a space", "Activate", nullptr, "desktop-startup-id"},
        {"arguments of the wrong type", "Open", g_variant_new("(s)", "mirvel://meet/a"), "Type of message"},
        {"an action", "ActivateAction", g_variant_new_parsed("('quit', @av [], @a{sv} {})"), "no action named"},
    };
    for (const auto& refusal : refusals) {
      SCOPED_TRACE(refusal.what);
      GVariant* parameters = refusal.parameters;
      // Null in the table stands for this argument. The trailing comma makes it a tuple of one,
      // which is the form D-Bus arguments must have.
      if (parameters == nullptr) parameters = g_variant_new_parsed("({'desktop-startup-id': <'a b'>},)");
      // A call that wrongly went through would return "ok", which holds none of the expected
      // texts, so it fails here as well.
      EXPECT_NE(call(refusal.method, parameters).find(refusal.said), std::string::npos);
    }
    EXPECT_EQ(
        call("Open", open_call({"mirvel://meet/abc?x=1"}, "desktop-startup-id", g_variant_new_string("host-1_TIME42"))),
        "ok");
    // An empty dictionary has no type to infer, hence the explicit @a{sv}.
    EXPECT_EQ(call("Activate", g_variant_new_parsed("(@a{sv} {},)")), "ok");
    // The two calls were made one after the other, so their lines are expected in that order; an
    // activation without a link is recorded as "-".
    h.next("activation mirvel://meet/abc?x=1");
    h.next("activation -");
    EXPECT_EQ(activations(h), 2u);
  });
  // The name goes with the backend.
  eventually([] { return !bus_name_owned(kIdentifier); });
}

TEST(GtkSingleInstance, OpenAnswersTheRefusalOfALinkTheClientRefuses) {
  BackendHarness harness;
  // The client's own answer: a link is taken only when it names an address of the service.
  harness.answer_activation = [](const InstanceRequest& request) -> Result<void> {
    // A plain activation carries no link and is accepted without a check.
    if (!request.link) return {};
    auto address = platform::service_address_for_link(*request.link, config::compiled_service_url());
    if (!address) return address.error();
    return {};
  };
  ASSERT_EQ(harness.backend().claim_instance(kIdentifier, {}).role, InstanceRole::Primary);
  harness.run([](BackendHarness& h) {
    struct Case {
      const char* what;
      std::string link;
    };
    const Case cases[] = {
        {"another host", "https://evil.example/meet/abc"},
        {"a control character", "mirvel://meet/a\x01b"},
        {"a script", "javascript:alert(1)"},
        {"a path above the root", "mirvel:meet/../../x"},
    };
    // The count is cumulative, so each refused link must raise it by exactly one: from 0, the four
    // cases give 1, 2, 3 and 4.
    std::size_t heard = activations(h);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      // The expected text is worked out with the same function the handler uses, so the test
      // follows a change in wording.
      const auto refusal = platform::service_address_for_link(c.link, config::compiled_service_url());
      ASSERT_FALSE(refusal.ok());
      const std::string answer = call("Open", open_call({c.link}));
      EXPECT_NE(answer.find("io.mirvel.Error.Refused"), std::string::npos) << answer;
      EXPECT_NE(answer.find(refusal.error().message), std::string::npos) << answer;
      // It did reach the client, which refused it.
      EXPECT_EQ(activations(h), ++heard);
    }
    // After four refusals the owner still answers and accepts a good link.
    EXPECT_EQ(call("Open", open_call({"mirvel://meet/abc"})), "ok");
  });
}

TEST(GtkSingleInstance, ALaterClaimHandsItsLinkToTheOwner) {
  BackendHarness harness;
  ASSERT_EQ(harness.backend().claim_instance(kIdentifier, {}).role, InstanceRole::Primary);
  harness.run([](BackendHarness& h) {
    std::unique_ptr<InstanceName> name;
    std::unique_ptr<ApplicationInterface> exported;
    const struct {
      InstanceRequest request;
      const char* heard;
    } cases[] = {
        {{.link = "mirvel:meet/later", .background = false}, "activation mirvel:meet/later"},
        {{.link = std::nullopt, .background = false}, "activation -"},
    };
    for (const auto& c : cases) {
      // Plays the later start directly, against the name the harness's backend already holds. name
      // and exported are filled only for an owner, so they must still be null after all three
      // claims.
      auto claim = claim_single_instance(kIdentifier, c.request, nullptr, name, exported);
      EXPECT_EQ(claim.role, InstanceRole::HandedOver) << claim.error;
      h.next(c.heard);
    }
    // In the background without a link there is nothing to hand over.
    auto quiet =
        claim_single_instance(kIdentifier, {.link = std::nullopt, .background = true}, nullptr, name, exported);
    EXPECT_EQ(quiet.role, InstanceRole::HandedOver);
    // Still the two from the loop above: the quiet start added none.
    EXPECT_EQ(activations(h), 2u);
    EXPECT_EQ(name, nullptr);
    EXPECT_EQ(exported, nullptr);
  });
}

TEST(GtkSingleInstance, WithoutASessionBusEveryStartRunsOnItsOwn) {
  const char* test_bus = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  ASSERT_NE(test_bus, nullptr) << "the tests run on a private session bus";
  // Copied, because g_setenv() may invalidate the pointer that g_getenv() returned.
  const std::string bus = test_bus;
  // With the variable merely unset, GLib would look for a session bus by itself; an address
  // without a socket makes the connection fail.
  g_setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/mirvel-test-bus", TRUE);
  std::unique_ptr<InstanceName> name;
  std::unique_ptr<ApplicationInterface> exported;
  for (const InstanceRequest& request :
       {InstanceRequest{}, InstanceRequest{.link = "mirvel:meet/a", .background = true}}) {
    auto claim = claim_single_instance(kIdentifier, request, nullptr, name, exported);
    // Expectations, not assertions, so that a failure still reaches the line that restores the
    // address for the tests after this one.
    EXPECT_EQ(claim.role, InstanceRole::Primary);
    EXPECT_EQ(name, nullptr);
  }
  g_setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), TRUE);
}

}  // namespace
}  // namespace mirvel::platform::gtk::testing
