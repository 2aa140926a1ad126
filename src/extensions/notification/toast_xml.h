// The Windows form of a notification: a toast document (generic template,
// short duration, the title and body as text lines, a system sound event or
// silence) shown under an application identity.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "extensions/notification/toast_content.h"
#include "platform/backend.h"

namespace mirvel::notification {

// Windows PowerShell's identity, which Windows always knows: a program run
// from a development build tree has no registered identity of its own, and
// toasts under an unknown identity are not shown.
inline constexpr std::string_view kPowerShellAppIdentity =
    "{1AC14E77-02E7-4E5D-B744-2EB1AE5198B7}\\WindowsPowerShell\\v1.0\\powershell.exe";

// The folders where a Windows build with the project's presets puts MIRVEL.exe
// (<build tree>/bin): the development build (with debug information) and the
// release build.
inline constexpr std::array<std::string_view, 2> kDevelopmentOutputDirs = {"build/default/bin", "build/release/bin"};

// The toast's launch argument. A click on the toast while MIRVEL runs brings
// the main window forward whatever it says; it names the action so that a
// later activation path (a COM activator) can tell a click from other starts.
inline constexpr std::string_view kToastLaunchArgument = "open";

// XML text with & < > " ' written as entities.
std::string xml_escape(std::string_view text);

// "ms-winsoundevent:Notification.Mail", "ms-winsoundevent:Notification.Looping.Call2", ...
std::string windows_sound_event(const ToastSound& sound);

// The identifier, or the PowerShell identity when executable_dir ends in one
// of the development output folders (path separators "/" or "\", letter case
// ignored as on Windows).
std::string toast_app_identity(std::string_view identifier, std::string_view executable_dir);

platform::ToastXml build_toast_xml(const ToastContent& content, std::string app_identity);

}  // namespace mirvel::notification
