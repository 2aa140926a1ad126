// One instance per user session. The first start owns the application
// identifier on the session bus for the life of the process and answers the
// freedesktop org.freedesktop.Application interface at the identifier's
// object path; a later start hands its request (Open with its link, or
// Activate) to that owner and ends.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/backend.h"
#include "platform/gtk/instance_name.h"
#include "util/result.h"

namespace mirvel::platform::gtk {

// The interface the first instance exports. Calls are answered on the loop
// the object was exported from.
class ApplicationInterface {
 public:
  // The request of a later start, and the startup id (or activation token)
  // to present the window with; empty when the start gave none. An error
  // refuses the request: the caller gets it as a D-Bus error.
  using Deliver = std::function<Result<void>(const InstanceRequest& request, const std::string& startup_id)>;

  static Result<std::unique_ptr<ApplicationInterface>> export_on(GDBusConnection* connection,
                                                                 const std::string& app_identifier, Deliver deliver);
  ~ApplicationInterface();
  ApplicationInterface(const ApplicationInterface&) = delete;
  ApplicationInterface& operator=(const ApplicationInterface&) = delete;

  // Called by the export glue.
  void handle_call(const char* method, GVariant* parameters, GDBusMethodInvocation* invocation);
  GVariant* property(const char*) const { return nullptr; }

 private:
  ApplicationInterface(GDBusConnection* connection, Deliver deliver);
  bool sent_by_this_user(GDBusMethodInvocation* invocation) const;

  GDBusConnection* connection_;
  Deliver deliver_;
  guint registration_ = 0;
};

enum class HandOver { Taken, NoOwner, Failed };
struct HandOverResult {
  HandOver outcome;
  std::string error;
};

// Sends the request to the name's owner; retries for `retry_for` while the
// owner has not exported its interface yet. NoOwner: the name came free.
HandOverResult hand_over(const std::string& app_identifier, const InstanceRequest& request,
                         std::chrono::milliseconds retry_for);

// Owns the name and exports the interface, or hands the request over.
// On Primary, `name` and `exported` hold the name and the interface.
InstanceClaim claim_single_instance(const std::string& app_identifier, const InstanceRequest& request,
                                    const ApplicationInterface::Deliver& deliver, std::unique_ptr<InstanceName>& name,
                                    std::unique_ptr<ApplicationInterface>& exported);

}  // namespace mirvel::platform::gtk
