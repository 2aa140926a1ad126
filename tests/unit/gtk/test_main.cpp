// The backend tests run in a private home: the web view's profile and cache
// go to temporary XDG folders, and downloads to the XDG download folder
// "downloads" beside them, all removed afterwards.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  char folder_template[] = "/tmp/mirvel-gtk-test-XXXXXX";
  const char* home = mkdtemp(folder_template);
  if (home == nullptr) return 1;
  std::string base = home;
  setenv("XDG_DATA_HOME", (base + "/data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (base + "/cache").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (base + "/config").c_str(), 1);
  // Read once by GLib, before anything asks; the folder itself is not made here.
  std::filesystem::create_directories(base + "/config");
  std::ofstream(base + "/config/user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"" << base << "/downloads\"\n";
  // No accessibility bus: it would be started on the test's private bus.
  setenv("NO_AT_BRIDGE", "1", 1);
  testing::InitGoogleTest(&argc, argv);
  int result = RUN_ALL_TESTS();
  std::error_code ignored;
  std::filesystem::remove_all(base, ignored);
  return result;
}
