// Permission requests as the runtime raises them, and the states it keeps in
// the profile: a state the app sets is saved unless the app says otherwise,
// so is the user's answer to the runtime's own prompt, and a saved state
// answers later requests of that kind and origin without raising the event
// again, also in later runs on the same profile. The profile's permission
// management calls list and change the saved states.
#pragma once

#include <functional>
#include <string>

#include "standin_com.h"

namespace standin {

using PermissionHandlers = HandlerList<ICoreWebView2PermissionRequestedEventHandler>;

// The user data folder the environment was created with ("" for none): the
// saved states are read from and written to a file in it.
void use_profile_folder(const std::wstring& folder);

// Plays "permission KIND URI [prompt=allow|deny]": answered from the
// profile, or raised to the handlers; records "permission-from-profile KIND
// URI state=S", or "permission KIND URI state=S" and, when kept,
// "permission-saved KIND ORIGIN state=S". A request the handlers left at the
// default state goes to the runtime's prompt; prompt= is the user's answer
// there ("permission-prompt KIND URI answer=A"), none a prompt dismissed.
// Each line starts with tag (the asking view's).
void request_permission(PermissionHandlers& handlers, ICoreWebView2* sender, const std::string& tag,
                        const std::string& words);

// The profile every web view hands out (ICoreWebView2_13::get_Profile);
// later runs a task on a later turn of the UI thread, as the runtime
// completes its asynchronous calls.
ICoreWebView2Profile* view_profile(std::function<void(std::function<void()>)> later);

}  // namespace standin
