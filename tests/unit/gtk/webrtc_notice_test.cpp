// The note of the engine version the "calls need WebRTC" notice was shown
// for: shown once per version, and whatever else the file holds (or is)
// means it was not shown yet.
#include "platform/gtk/webrtc_notice.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace mirvel::platform::gtk {
namespace {

namespace fs = std::filesystem;

class WebRtcNotice : public ::testing::Test {
 public:
  void SetUp() override {
    char folder_template[] = "/tmp/mirvel-webrtc-notice-XXXXXX";
    ASSERT_NE(mkdtemp(folder_template), nullptr);
    base_ = folder_template;
    file_ = webrtc_notice_file(base_ + "/profile");
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(base_, ignored);
  }
  // The note file holding exactly `text`.
  void write(const std::string& text) {
    fs::create_directories(fs::path(file_).parent_path());
    std::ofstream(file_, std::ios::binary | std::ios::trunc) << text;
  }

  std::string base_;
  std::string file_;
};

TEST_F(WebRtcNotice, LivesInTheProfileFolderAndNowhereWithoutOne) {
  EXPECT_EQ(file_, base_ + "/profile/webrtc-notice-shown");
  EXPECT_EQ(webrtc_notice_file(""), "");
}

TEST_F(WebRtcNotice, ShownOncePerEngineVersion) {
  struct Step {
    const char* version;
    bool due;
  };
  // Each step shows the notice when it is due and remembers it, as the client does.
  const Step steps[] = {
      {"2.50.6", true},                     // never shown: the folder does not even exist yet
      {"2.50.6", false},                    // same version: not again
      {"2.50.6", false}, {"2.52.0", true},  // the engine was updated
      {"2.52.0", false}, {"2.50.6", true},  // and went back
  };
  for (const Step& step : steps) {
    const bool due = webrtc_notice_due(file_, step.version);
    EXPECT_EQ(due, step.due) << step.version;
    if (due) remember_webrtc_notice(file_, step.version);
  }
  std::ifstream in(file_);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "2.50.6\n");
  // Nothing is left behind from writing it.
  EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(file_).parent_path()), fs::directory_iterator()), 1);
}

TEST_F(WebRtcNotice, AnythingButTheVersionLineMeansNotShownYet) {
  struct Case {
    const char* what;
    std::function<void(WebRtcNotice&)> make;
  };
  const Case cases[] = {
      {"empty", [](WebRtcNotice& t) { t.write(""); }},
      {"without the line break", [](WebRtcNotice& t) { t.write("2.50.6"); }},
      {"with spaces", [](WebRtcNotice& t) { t.write(" 2.50.6\n"); }},
      {"line ends of another system", [](WebRtcNotice& t) { t.write("2.50.6\r\n"); }},
      {"a prefix of the version", [](WebRtcNotice& t) { t.write("2.50\n"); }},
      {"two lines", [](WebRtcNotice& t) { t.write("2.50.6\n2.50.6\n"); }},
      {"binary garbage", [](WebRtcNotice& t) { t.write(std::string("\0\xff\x80\n", 4)); }},
      {"huge, starting with the version", [](WebRtcNotice& t) { t.write("2.50.6\n" + std::string(4 << 20, 'x')); }},
      {"a folder", [](WebRtcNotice& t) { fs::create_directories(t.file_); }},
      {"a pipe nobody writes to",
       [](WebRtcNotice& t) {
         fs::create_directories(fs::path(t.file_).parent_path());
         ASSERT_EQ(mkfifo(t.file_.c_str(), 0600), 0);
       }},
      {"a link to a right file",
       [](WebRtcNotice& t) {
         const std::string elsewhere = t.base_ + "/elsewhere";
         std::ofstream(elsewhere) << "2.50.6\n";
         fs::create_directories(fs::path(t.file_).parent_path());
         fs::create_symlink(elsewhere, t.file_);
       }},
      {"unreadable",
       [](WebRtcNotice& t) {
         t.write("2.50.6\n");
         chmod(t.file_.c_str(), 0);
       }},
  };
  for (const Case& c : cases) {
    std::error_code ignored;
    fs::remove_all(base_ + "/profile", ignored);
    fs::remove(base_ + "/elsewhere", ignored);
    c.make(*this);
    // Root reads a file whatever its mode: that case then says nothing.
    if (std::string(c.what) == "unreadable" && geteuid() == 0) continue;
    EXPECT_TRUE(webrtc_notice_due(file_, "2.50.6")) << c.what;
  }
}

TEST_F(WebRtcNotice, AWrittenNoteReplacesWhateverWasThere) {
  write(std::string(1 << 20, 'x'));
  remember_webrtc_notice(file_, "2.50.6");
  EXPECT_FALSE(webrtc_notice_due(file_, "2.50.6"));
}

}  // namespace
}  // namespace mirvel::platform::gtk
