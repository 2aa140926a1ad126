// Permission requests as the runtime raises them, and the states it keeps in
// the profile: a state the app sets is saved unless the app says otherwise,
// and a saved state answers later requests of that kind and origin without
// raising the event again, also in later runs on the same profile.
#pragma once

#include <string>

#include "standin_com.h"

namespace standin {

using PermissionHandlers = HandlerList<ICoreWebView2PermissionRequestedEventHandler>;

// The user data folder the environment was created with ("" for none): the
// saved states are read from and written to a file in it.
void use_profile_folder(const std::wstring& folder);

// Plays "permission KIND URI": answered from the profile, or raised to the
// handlers; records "permission-from-profile KIND URI state=S", or
// "permission KIND URI state=S" and, when kept, "permission-saved KIND ORIGIN state=S".
void request_permission(PermissionHandlers& handlers, ICoreWebView2* sender, const std::string& kind,
                        const std::string& uri);

}  // namespace standin
