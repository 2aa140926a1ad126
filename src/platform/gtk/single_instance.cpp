/*
 * Decides whether this start becomes the running instance or passes its request to the one that
 * already is. claim_single_instance tries to own the application's bus name; the owner exports an
 * ApplicationInterface, and a later start calls that interface through hand_over. On the owner's
 * side handle_call checks the sender and the arguments, then passes the request to the deliver
 * callback, whose refusal travels back as a D-Bus error. The name is claimed before the interface
 * is exported, so a caller can meet an owner that is not ready yet, which is why hand_over
 * retries.
 */
#include "platform/gtk/single_instance.h"

#include <unistd.h>

#include <thread>

#include "platform/gtk/dbus_object_export.h"
#include "platform/gtk/glib_owners.h"
#include "platform/gtk/private_session_bus.h"
#include "platform/gtk/single_instance_data.h"

namespace mirvel::platform::gtk {

namespace {

constexpr const char* kInterface = "org.freedesktop.Application";
// handle_call reads arguments by position and type as declared here, so a changed signature needs
// a matching change there and in the parameters hand_over builds.
constexpr const char* kIntrospection =
    "<node><interface name='org.freedesktop.Application'>"
    "<method name='Activate'><arg type='a{sv}' name='platform_data' direction='in'/></method>"
    "<method name='Open'><arg type='as' name='uris' direction='in'/>"
    "<arg type='a{sv}' name='platform_data' direction='in'/></method>"
    "<method name='ActivateAction'><arg type='s' name='action_name' direction='in'/>"
    "<arg type='av' name='parameter' direction='in'/><arg type='a{sv}' name='platform_data' direction='in'/></method>"
    "</interface></node>";
constexpr const char* kRefusedError = "io.mirvel.Error.Refused";
constexpr const char* kNoSuchActionError = "io.mirvel.Error.NoSuchAction";

// The bus daemon answers at once; the owner answers from its loop.
constexpr int kBusAnswerMs = 1000;
// Limits a single call and is separate from the retry deadline, which is looked at between calls:
// a call begun just before the deadline can still wait this long.
constexpr int kOwnerAnswerMs = 5000;
constexpr auto kRetryPause = std::chrono::milliseconds(50);
constexpr auto kHandOverRetry = std::chrono::seconds(3);
// A further round is for an owner that quits between our failed claim and our call.
constexpr int kClaimRounds = 3;

// Sends the one reply an invocation may get, so callers return straight after it.
void refuse(GDBusMethodInvocation* invocation, const std::string& why) {
  g_dbus_method_invocation_return_dbus_error(invocation, kRefusedError, why.c_str());
}

// The owner has the name but its interface is not there yet, or it has just
// gone: worth asking again.
bool owner_not_ready(const GError* error) {
  return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_INTERFACE);
}

// Tells a free name from an owner that is still starting: the first calls for a new claim, the
// second for another try at the same call.
bool name_has_no_owner(const GError* error) {
  return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER);
}

}  // namespace

// ---- the first instance --------------------------------------------------------

ApplicationInterface::ApplicationInterface(GDBusConnection* connection, Deliver deliver)
    : connection_(connection), deliver_(std::move(deliver)) {}

// The object is made before it is registered because the registration needs its address. If the
// export fails, registration_ is still 0 and the destructor has nothing to take back.
Result<std::unique_ptr<ApplicationInterface>> ApplicationInterface::export_on(GDBusConnection* connection,
                                                                              const std::string& app_identifier,
                                                                              Deliver deliver) {
  const std::string path = application_object_path(app_identifier);
  if (!g_variant_is_object_path(path.c_str()))
    return make_error("\"" + app_identifier + "\" gives no object path on the session bus");
  std::unique_ptr<ApplicationInterface> object(new ApplicationInterface(connection, std::move(deliver)));
  auto id = export_dbus_object(connection, path.c_str(), kIntrospection, object.get(), "the application interface");
  if (!id) return id.error();
  object->registration_ = *id;
  return object;
}

// Unregistering stops calls from reaching a destroyed object. The class holds a plain pointer to
// the connection and takes no reference, so the connection must still be alive here.
ApplicationInterface::~ApplicationInterface() {
  if (registration_ != 0) g_dbus_connection_unregister_object(connection_, registration_);
}

// Asks the bus daemon, not the sender, which user owns the sending connection. A missing sender,
// an error or a timeout counts as "no". The call blocks the caller for up to kBusAnswerMs.
bool ApplicationInterface::sent_by_this_user(GDBusMethodInvocation* invocation) const {
  const char* sender = g_dbus_method_invocation_get_sender(invocation);
  if (sender == nullptr) return false;
  GError* raw_error = nullptr;
  GVariantRef reply(g_dbus_connection_call_sync(
      connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetConnectionUnixUser",
      g_variant_new("(s)", sender), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kBusAnswerMs, nullptr, &raw_error));
  GErrorOwner error(raw_error);
  if (!reply) return false;
  guint32 uid = 0;
  g_variant_get(reply.get(), "(u)", &uid);
  return uid == getuid();
}

// Each way out answers the invocation once: with an error, through refuse, or with the empty reply
// at the end. Past the ActivateAction branch, a name other than "Open" is handled as "Activate".
void ApplicationInterface::handle_call(const char* method, GVariant* parameters, GDBusMethodInvocation* invocation) {
  // The bus has already checked the arguments against the signatures above.
  const std::string name = method;
  // Answered before the sender check, since it does nothing but name the action back in an error.
  if (name == "ActivateAction") {
    const char* action = nullptr;
    // "&s" borrows the text from the parameters, so it must not be freed or kept after them.
    g_variant_get_child(parameters, 0, "&s", &action);
    g_dbus_method_invocation_return_dbus_error(invocation, kNoSuchActionError,
                                               (std::string("no action named \"") + action + "\"").c_str());
    return;
  }
  // A session bus may let other users' programs connect; only ours may ask.
  if (!sent_by_this_user(invocation)) return refuse(invocation, "only the session's own user may ask");
  // Open carries (uris, platform_data) and Activate just (platform_data), so the dictionary is
  // child 1 or child 0.
  GVariantRef data(g_variant_get_child_value(parameters, name == "Open" ? 1 : 0));
  auto startup_id = handed_startup_id(data.get());
  if (!startup_id) return refuse(invocation, startup_id.error().message);
  InstanceRequest request;
  if (name == "Open") {
    GVariantRef uris(g_variant_get_child_value(parameters, 0));
    auto link = handed_link(uris.get());
    if (!link) return refuse(invocation, link.error().message);
    // The link itself is checked again where it is turned into an address.
    request.link = std::move(link).value();
  }
  // Answered once the request is taken or refused, so a refusal reaches the caller.
  if (deliver_) {
    // With no callback set, the request is answered as taken.
    if (auto taken = deliver_(request, *startup_id); !taken) return refuse(invocation, taken.error().message);
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

// ---- a later start ----------------------------------------------------------------

HandOverResult hand_over(const std::string& app_identifier, const InstanceRequest& request,
                         std::chrono::milliseconds retry_for) {
  // Later exits from this function leave through the end of the loop, where this connection is
  // closed; a return from inside the loop would skip that.
  auto bus = open_private_session_bus();
  if (!bus) return {HandOver::Failed, bus.error().message};
  const std::string path = application_object_path(app_identifier);
  const auto deadline = std::chrono::steady_clock::now() + retry_for;
  HandOverResult result{HandOver::Failed, {}};
  while (true) {
    // Built anew for each try: the call consumes the floating parameters, so they cannot be sent
    // twice.
    GVariant* parameters = nullptr;
    if (request.link) {
      const char* uris[] = {request.link->c_str(), nullptr};
      // "^as" reads the array up to its closing null, and "@a{sv}" takes over the dictionary as it
      // is.
      parameters = g_variant_new("(^as@a{sv})", uris, own_platform_data());
    } else {
      parameters = g_variant_new("(@a{sv})", own_platform_data());
    }
    GError* raw_error = nullptr;
    // Without the no-auto-start flag the bus could launch a program for a free name; with it, a
    // free name comes back as an error.
    GVariantRef reply(g_dbus_connection_call_sync(
        bus->get(), app_identifier.c_str(), path.c_str(), kInterface, request.link ? "Open" : "Activate", parameters,
        nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, kOwnerAnswerMs, nullptr, &raw_error));
    GErrorOwner error(raw_error);
    if (reply) {
      result = {HandOver::Taken, {}};
      break;
    }
    // Not retried here: the caller can now try to claim the name itself.
    if (name_has_no_owner(error.get())) {
      result = {HandOver::NoOwner, error->message};
      break;
    }
    // Errors other than "not ready", a timeout among them, end the loop at once. With a 3 s limit
    // and 50 ms pauses there are about 60 tries at most.
    if (!owner_not_ready(error.get()) || std::chrono::steady_clock::now() >= deadline) {
      // Takes off the "GDBus.Error:<name>:" prefix, which would mean little to a reader of the
      // message.
      g_dbus_error_strip_remote_error(error.get());
      result = {HandOver::Failed, error->message};
      break;
    }
    std::this_thread::sleep_for(kRetryPause);
  }
  close_private_session_bus(*bus);
  return result;
}

// Primary comes with `name` and `exported` filled in when both the claim and the export worked.
// Without a bus, or when the export fails, the role is still Primary but both are left untouched,
// so callers must test them before use. The error text is set for a failed export and empty for a
// missing bus.
InstanceClaim claim_single_instance(const std::string& app_identifier, const InstanceRequest& request,
                                    const ApplicationInterface::Deliver& deliver, std::unique_ptr<InstanceName>& name,
                                    std::unique_ptr<ApplicationInterface>& exported) {
  std::string why;
  for (int round = 0; round < kClaimRounds; ++round) {
    auto owned = std::make_unique<InstanceName>();
    auto claim = owned->claim(app_identifier);
    // Without a session bus there is no one to tell: this start goes on,
    // and the shortcut decides.
    if (!claim) return {InstanceRole::Primary, {}};
    if (*claim == InstanceName::Claim::Owned) {
      auto object = ApplicationInterface::export_on(owned->connection(), app_identifier, deliver);
      if (!object) return {InstanceRole::Primary, object.error().message};
      // The interface uses the connection obtained from this name object, so the name has to
      // outlive the interface.
      name = std::move(owned);
      exported = std::move(object).value();
      return {InstanceRole::Primary, {}};
    }
    // A start in the background without a link would change nothing there.
    if (request.background && !request.link) return {InstanceRole::HandedOver, {}};
    auto handed = hand_over(app_identifier, request, kHandOverRetry);
    if (handed.outcome == HandOver::Taken) return {InstanceRole::HandedOver, {}};
    why = handed.error;
    // A failed hand-over means an owner may still be there, so claiming again would not help.
    // NoOwner goes round again, and after the last round its error is the one reported.
    if (handed.outcome == HandOver::Failed) break;
  }
  return {InstanceRole::Unreachable, why};
}

}  // namespace mirvel::platform::gtk
