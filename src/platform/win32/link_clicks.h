// Links the user clicks on the service's page, told apart from the page's own
// navigations. WebView2's NavigationStarting says only IsUserInitiated,
// which the engine also sets for a script's navigation inside a click
// handler (a sign-in through an identity provider), so it cannot tell a
// clicked link to another origin from the page sending itself there. This
// document-start script, in the main window's top-level document on the
// service's origin only, hands a plain click on a link to another origin to
// window.open, with the click's gesture: NewWindowRequested then sends it to
// the default browser by the pop-up rule, and the page stays.
#pragma once

#include <string>

namespace mirvel::platform::win32 {

// The script for the service at service_url (its origin compared in the page).
std::string link_click_script(const std::string& service_url);

}  // namespace mirvel::platform::win32
