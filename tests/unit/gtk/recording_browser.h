// A stand-in default browser: a desktop entry in the test's XDG folders made
// the default handler of http and https addresses, which writes down each
// address it is given.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace mirvel::platform::gtk::testing {

// Installs it and returns the file it writes to. Must run before GIO first
// looks at desktop entries.
std::filesystem::path install_recording_browser();
std::vector<std::string> recorded(const std::filesystem::path& record);

}  // namespace mirvel::platform::gtk::testing
