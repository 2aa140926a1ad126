/*
 * Reads the steps from one file and appends recorded lines to another, both found through
 * environment variables; an unset variable means no steps or no transcript.
 */
#include "standin_log.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace standin {

namespace {

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

std::string transcript_path() { return variable(kTranscriptVariable); }

// The backslash is escaped too, so a line break, written as \n, stays distinct from a backslash
// followed by an n in the text.
std::string escape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else
      out += c;
  }
  return out;
}

// The file is opened on the first call and kept; if that fails, later calls write nothing either.
void record(const std::string& line) {
  static std::FILE* file = [] {
    auto path = transcript_path();
    return path.empty() ? nullptr : std::fopen(path.c_str(), "ab");
  }();
  if (file == nullptr) return;
  std::fputs(escape(line).c_str(), file);
  std::fputc('\n', file);
  std::fflush(file);  // the test reads it while the program runs
}

std::vector<std::string> read_steps() {
  std::vector<std::string> steps;
  auto path = variable(kStepsVariable);
  if (path.empty()) return steps;
  std::ifstream file(path, std::ios::binary);
  std::string line;
  while (std::getline(file, line)) {
    // Binary mode leaves the carriage return of a CRLF line in place.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.front() == '#') continue;
    steps.push_back(line);
  }
  return steps;
}

}  // namespace standin
