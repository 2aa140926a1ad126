// The kept microphone and camera allowances: what a damaged or hand-edited
// file still gives, and that a written list reads back whole.
#include "platform/gtk/media_allow_list.h"

#include <gtest/gtest.h>

#include <string>

namespace mirvel::platform::gtk {
namespace {

TEST(MediaAllowList, ReadsOnlyWellFormedLines) {
  struct Case {
    const char* what;
    std::string text;
    MediaAllowList expected;
  };
  const std::string origin = "https://meet.example:443";
  const Case cases[] = {
      {"empty", "", {}},
      {"both kinds", "microphone " + origin + "\ncamera " + origin + "\n", {{origin}, {origin}}},
      {"no final line break", "camera " + origin, {{}, {origin}}},
      {"line ends of another system", "microphone " + origin + "\r\n", {{origin}, {}}},
      {"unknown kind", "speaker " + origin + "\n", {}},
      {"kind without origin", "microphone \nmicrophone\ncamera", {}},
      {"not an origin", "microphone meet.example\ncamera ://x\ncamera https://\n", {}},
      {"two spaces", "microphone  " + origin + "\n", {}},
      {"trailing text", "microphone " + origin + " yes\n", {}},
      {"control and non-ASCII bytes", "microphone https://a\x01.b\ncamera https://\xc3\xa9.b\n", {}},
      {"binary garbage", std::string("\0\xff\n\n\x80microphone", 15), {}},
      {"good lines among bad ones", "??\ncamera " + origin + "\n\x7f\n", {{}, {origin}}},
      {"too long an origin", "camera https://" + std::string(kMaxOriginBytes, 'a') + "\n", {}},
      {"too large a file", std::string(kMaxAllowListBytes, '\n') + "camera " + origin + "\n", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_media_allow_list(c.text), c.expected) << c.what;
}

TEST(MediaAllowList, WhatIsWrittenReadsBackAndUnstorableOriginsAreNotKept) {
  MediaAllowList list;
  list.allow(MediaDevice::microphone, "https://meet.example:443");
  list.allow(MediaDevice::microphone, "http://127.0.0.1:8080");
  list.allow(MediaDevice::camera, "https://meet.example:443");
  list.allow(MediaDevice::camera, "not an origin");
  list.allow(MediaDevice::camera, "");
  EXPECT_EQ(list.camera.size(), 1u);
  EXPECT_TRUE(list.allows(MediaDevice::microphone, "http://127.0.0.1:8080"));
  EXPECT_FALSE(list.allows(MediaDevice::camera, "http://127.0.0.1:8080"));
  EXPECT_EQ(parse_media_allow_list(format_media_allow_list(list)), list);
}

}  // namespace
}  // namespace mirvel::platform::gtk
