// What the stand-in runtime is told and what it records, through two files
// that the test names in environment variables: the steps to play once the
// page has been navigated, and the transcript of every call that matters.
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
