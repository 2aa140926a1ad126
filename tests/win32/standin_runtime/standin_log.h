// What the stand-in runtime is told and what it records, through two files
// that the test names in environment variables: the steps to play once the
// page has been navigated, and the transcript of every call that matters.
//
// Steps, one a line, played one per timer tick once the page has loaded:
//   request METHOD URL       starts a web resource request
//   header NAME: VALUE       adds a header to it
//   body TEXT                sets its body
//   withhold-body-stream     its body is not handed out as a stream
//   send                     raises WebResourceRequested ("request N ...")
//   message SOURCE TEXT      raises WebMessageReceived
//   wait-response N          waits until request N has been answered
//   wait-script TEXT         waits until an evaluated script contains TEXT
//   crash-render             raises ProcessFailed for the page's process
//   crash-browser            raises ProcessFailed for the browser process;
//                            the steps go on once a new web view has loaded
//   rebuilds-fail N          the next N environments fail (0x80004005)
//   unresponsive             raises ProcessFailed: the page does not answer
//   crash-frame [URL...]     raises ProcessFailed for a subframe's process
//                            that rendered frames of these addresses; with
//                            none, as a runtime before 1.0.818 raises it
//                            (no ICoreWebView2ProcessFailedEventArgs2)
//   sleep SECONDS            waits that long (the engine's own pace)
//   next-load-fails          the next navigation completes without success
//   loads-fail STATUS [N]    the next N (1) navigations of the main window to
//                            an http(s) address cannot reach the server: an
//                            error page ("content-loading ID error-page")
//                            and "navigation-completed ID success=0
//                            status=STATUS" (a COREWEBVIEW2_WEB_ERROR_STATUS
//                            name without its prefix: HOST_NAME_NOT_RESOLVED)
//   wait-loaded URI          waits until the main window's latest navigation
//                            loaded URI with success
//   wait-string N            waits until the Nth document of NavigateToString
//                            has loaded
//   note TEXT                writes "note TEXT" (marks a part of the steps)
//   permission KIND URI [prompt=allow|deny]
//                            raises PermissionRequested (microphone, camera,
//                            geolocation, notifications, clipboard-read,
//                            window-management, multiple-downloads, ...),
//                            unless the profile holds a state for the kind
//                            and the URI's origin; left at the default, the
//                            runtime's prompt is answered as prompt= says
//                            (standin_permissions.h)
//   new-window URI [user] [size=WxH] [popup] [from=URL]
//                            raises NewWindowRequested in the main page
//                            (from= names the asking frame); once settled:
//                            "new-window ... handled=0|1 new-view=0|1
//                            [same-environment=0|1 fresh=0|1]", and a given
//                            view loads URI
//   wait-popup N             waits until the Nth new window was given a view
//   wait-closed N            waits until the Nth new window's view is closed
//   popup-new-window ...     the same, asked by the latest new window's page
//   popup-title TEXT         its document's title (DocumentTitleChanged)
//   popup-navigation URI [user]
//                            its page navigates
//   popup-close              its page runs window.close()
//                            (WindowCloseRequested)
//   popup-permission KIND URI [prompt=...]
//                            its page asks for a permission
// Lines about a new window's view start with "popupN ".
//   navigation URI [user] [redirect] [back-or-forward|reload]
//                            the page's own navigation: raises
//                            NavigationStarting ("navigation-starting URI
//                            user=0|1 redirect=0|1 kind=K cancel=0|1") and
//                            loads URI unless the client cancelled it
//   key [ctrl+][alt+][shift+]KEY
//                            raises AcceleratorKeyPressed for the key going
//                            down (F3, F5, F12, Left, Right, BrowserBack,
//                            BrowserForward, BrowserRefresh or a letter):
//                            "key COMBINATION handled=0|1"
//   done                     writes "done"
// Settings, read when the environment is created:
//   environment-return HEX   the loader's function fails at once with HEX
//   environment-result HEX   the environment's creation reports HEX
//   start-loads-fail STATUS [N]
//                            loads-fail from the first navigation on
// NavigateToString is recorded as "navigate-to-string N bytes=B", its HTML
// kept beside the transcript (".stringN.html"), and loads as a data: URI
// whose document reads about:blank.
// In values, {key} is the invoke key found in the page scripts, {wrong-key}
// that key with its first character changed, {page} the address first
// navigated to and {origin} that address's origin.
#pragma once

#include <string>
#include <vector>

namespace standin {

inline constexpr const char* kStepsVariable = "MIRVEL_STANDIN_STEPS";
inline constexpr const char* kTranscriptVariable = "MIRVEL_STANDIN_TRANSCRIPT";

// One line, with backslashes, line breaks and carriage returns escaped.
void record(const std::string& line);
std::string escape(const std::string& text);
// The transcript's path ("" when none was named).
std::string transcript_path();
// The step lines, blank lines and "#" comments left out.
std::vector<std::string> read_steps();

}  // namespace standin
