/*
 * Writes a shell script, a desktop entry that runs it and a mimeapps.list that makes the entry the
 * default for web addresses. Each opened address becomes a line in a file that the tests read
 * back.
 */
#include "recording_browser.h"

#include <cstdlib>
#include <fstream>

namespace mirvel::platform::gtk::testing {

namespace fs = std::filesystem;

namespace {

void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

}  // namespace

fs::path install_recording_browser() {
  fs::path data = std::getenv("XDG_DATA_HOME");
  fs::path config = std::getenv("XDG_CONFIG_HOME");
  // The record and the script go beside the data folder, not inside it.
  fs::path base = data.parent_path();
  fs::path record = base / "opened-addresses";
  fs::path script = base / "record-address";
  // Appending keeps earlier addresses, and the quoted "$1" passes characters such as & or ?
  // through unchanged.
  write_file(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + record.string() + "'\n");
  fs::permissions(script, fs::perms::owner_all);
  write_file(data / "applications" / "mirvel-test-browser.desktop",
             "[Desktop Entry]\nType=Application\nName=Recording browser\nExec=" + script.string() +
                 " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n");
  write_file(config / "mimeapps.list",
             "[Default Applications]\nx-scheme-handler/http=mirvel-test-browser.desktop\n"
             "x-scheme-handler/https=mirvel-test-browser.desktop\n");
  return record;
}

// Before the first address the file does not exist, and the result is empty.
std::vector<std::string> recorded(const fs::path& record) {
  std::ifstream in(record);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace mirvel::platform::gtk::testing
