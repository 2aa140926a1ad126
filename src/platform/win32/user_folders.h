// The client's per-user folders on Windows.
#pragma once

#include <string>

#include "util/result.h"

namespace mirvel::platform::win32 {

// LocalAppData\<profile_name>, where the web view keeps the page's profile.
// Created when missing; an error names what could not be found or made.
Result<std::wstring> profile_folder(const std::string& profile_name);

}  // namespace mirvel::platform::win32
