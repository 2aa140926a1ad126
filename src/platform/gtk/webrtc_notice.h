// The profile's note of the engine version the "calls need WebRTC" notice
// was last shown for, so it is shown once per engine version, not every run.
// The file is outside input: anything but a version line means "not shown".
#pragma once

#include <string>
#include <string_view>

namespace mirvel::platform::gtk {

// <profile data folder>/webrtc-notice-shown; empty for a profile that keeps nothing.
std::string webrtc_notice_file(const std::string& profile_data_folder);

// Whether the notice is still due for `version`: the file is missing,
// unreadable, not a regular file, larger than a version line, or names
// another version.
bool webrtc_notice_due(const std::string& notice_file, std::string_view version);

// Writes "<version>\n" whole or not at all (under another name, then
// renamed over the file); makes the folder as needed. Failures are ignored:
// the notice is then shown again next time.
void remember_webrtc_notice(const std::string& notice_file, std::string_view version);

}  // namespace mirvel::platform::gtk
