// WebMessageReceived's arguments as the runtime hands them over: the
// message as JSON, and as a string only when it was one.
#pragma once

#include <string>

#include "standin_com.h"

namespace chromium_double {

ICoreWebView2WebMessageReceivedEventArgs* new_message_args(std::wstring source, std::string json);

}  // namespace chromium_double
