// Error answers whose value is a message text: the refusal, "not found" and
// argument errors.
#pragma once

#include <string_view>

#include "bridge/json_text.h"
#include "shell/invocation.h"

namespace mirvel::bridge {

// Like InvokeAnswer::error_text, but never fails on text that is not valid UTF-8.
inline shell::InvokeAnswer error_answer(std::string_view message) {
  return {shell::InvokeAnswer::Kind::Error, js_string_literal(message), {}};
}

}  // namespace mirvel::bridge
