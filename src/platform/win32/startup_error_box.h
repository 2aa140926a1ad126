// A start-up failure a person can see. A client started from the Start menu,
// Explorer or the Run key has no standard error: the text that went there
// would be lost, so it is shown in a message box as well.
#pragma once

#include <string>

namespace mirvel::platform::win32 {

// False when the process has no standard error, or one that leads nowhere.
bool has_standard_error();

// The box titled "MIRVEL" with `message`; returns when it is dismissed.
void show_startup_error_box(const std::string& message);

}  // namespace mirvel::platform::win32
