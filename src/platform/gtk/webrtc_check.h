// Whether the engine can make calls at all. Some distributions build
// WebKitGTK without WebRTC, and then RTCPeerConnection does not exist
// whatever the client sets, so the service cannot connect a call. Once the
// service's page has loaded this is asked of the page, and a missing engine
// part is said once per run on standard error and, once per engine version
// and profile, in a desktop notification.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <string_view>

#include "platform/backend.h"

namespace mirvel::platform::gtk {

// "<major>.<minor>.<micro>" of the WebKitGTK the client runs with.
std::string engine_version();

// The standard error line and the notification for an engine without WebRTC.
std::string missing_webrtc_message(std::string_view version);
FreedesktopNotify missing_webrtc_notification(std::string_view version, std::string_view app_identifier);

// Where the notice goes: the backend's notifications, so a click on it
// opens the client as on any of its notifications. Without one (before the
// backend runs, in tests) the check uses a notifier of its own.
void set_webrtc_notice_sink(std::function<void(const FreedesktopNotify&)> sink);

// Evaluates `typeof RTCPeerConnection` in a script world of the client's
// own (the page's scripts cannot define or hide it there) and calls `done`
// with whether it is a constructor; not at all when the evaluation failed
// (the page went away meanwhile). The evaluation holds the view until then.
void probe_webrtc(WebKitWebView* view, std::function<void(bool available)> done);

// Once a page of the window's start origin has finished loading, probes
// it and says when WebRTC is missing (see above). Checks once per run.
// Lives as long as the view.
void check_webrtc_when_loaded(WebKitWebView* view, const WindowSpec& definition);

}  // namespace mirvel::platform::gtk
