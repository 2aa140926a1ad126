/*
 * These tests feed option JSON through decode_notification_options and compose_toast to get a
 * ToastContent. From that one value they check both outputs: the XML for a Windows toast and the
 * message for a freedesktop notification. The sound lookup, its mapping to each platform's sound
 * names and the choice of application identity are checked with tables of cases. The tests share
 * no state; each one builds its own content.
 */
#include <gtest/gtest.h>

#include <string>

#include "extensions/notification/freedesktop_notify.h"
#include "extensions/notification/options_decoder.h"
#include "extensions/notification/toast_content.h"
#include "extensions/notification/toast_xml.h"

namespace mirvel::notification {
namespace {

using Hint = platform::FreedesktopNotify::HintValue;

// The fixed second argument is the fallback title, which is why tests that give no title expect
// MIRVEL. The options are decoded from real JSON, so every test that uses this helper covers the
// decoder too.
ToastContent content_of(const std::string& options_json) {
  auto options = decode_notification_options(options_json);
  EXPECT_TRUE(options) << options.error().message;
  return compose_toast(*options, "MIRVEL");
}

TEST(ToastContent, TitleBodyAndSilenceFromOptions) {
  // largeBody must not leak into the body, and silent:false alone must not choose a sound: a toast
  // has one only when the options name it.
  ToastContent content = content_of(R"({"title":"A","body":"B","largeBody":"ignored","silent":false})");
  EXPECT_EQ(content.title, "A");
  EXPECT_EQ(content.body, "B");
  EXPECT_FALSE(content.sound);
  EXPECT_EQ(content_of(R"({"body":"B"})").title, "MIRVEL");
  // An explicit null counts the same as a missing title.
  EXPECT_EQ(content_of(R"({"title":null})").title, "MIRVEL");
  EXPECT_EQ(content_of(R"({"icon":"bell"})").icon, "bell");
}

TEST(ToastContent, SoundNamesAreExactAndCaseSensitive) {
  for (const auto& sound : kToastSounds) {
    auto found = find_toast_sound(std::string(sound.name));
    ASSERT_TRUE(found) << sound.name;
    EXPECT_EQ(found->name, sound.name);
  }
  // Near misses of valid names: wrong case, a trailing space, an empty string, and numbers just
  // outside the range. The numbered sounds start at 2 and end at 10, so Alarm1 and Alarm11 are
  // both unknown.
  for (const char* silent : {"mail", "MAIL", "default", "Alarm1", "Alarm11", "Call1", "Call11", "Mail ", "", "im"}) {
    EXPECT_FALSE(find_toast_sound(std::string(silent))) << silent;
  }
  EXPECT_FALSE(find_toast_sound(std::nullopt));
  EXPECT_EQ(content_of(R"({"sound":"Mail"})").sound->name, "Mail");
  // An unknown sound name is not a decoding error; the toast is still made, just without a sound.
  EXPECT_FALSE(content_of(R"({"sound":"mail"})").sound);
}

TEST(ToastXml, ComposesTheShortGenericToast) {
  // Content without a sound must say so with audio silent="true".
  EXPECT_EQ(build_toast_xml(content_of(R"({"title":"A","body":"B"})"), "io.mirvel.app"),
            (platform::ToastXml{"io.mirvel.app",
                                "<toast duration=\"short\" launch=\"open\">"
                                "<visual><binding template=\"ToastGeneric\"><text>A</text><text>B</text>"
                                "</binding></visual><audio silent=\"true\"/></toast>"}));
  // With no body there is a single text element, not an empty second one. A named sound gives a
  // src with loop="false".
  EXPECT_EQ(build_toast_xml(content_of(R"({"sound":"Mail"})"), "id").xml,
            "<toast duration=\"short\" launch=\"open\"><visual><binding template=\"ToastGeneric\">"
            "<text>MIRVEL</text></binding></visual>"
            "<audio src=\"ms-winsoundevent:Notification.Mail\" loop=\"false\"/></toast>");
}

TEST(ToastXml, EscapesXmlSpecialCharacters) {
  EXPECT_EQ(xml_escape(R"(<&>"')"), "&lt;&amp;&gt;&quot;&apos;");
  // The JSON decoder removes the backslashes first, so the body reaching the builder is "q" 'r'
  // </text>. Left unescaped, that closing tag would end the text element early and break the
  // document.
  std::string xml = build_toast_xml(content_of(R"({"title":"a<b>&c","body":"\"q\" 'r' </text>"})"), "id").xml;
  EXPECT_NE(xml.find("<text>a&lt;b&gt;&amp;c</text><text>&quot;q&quot; &apos;r&apos; &lt;/text&gt;</text>"),
            std::string::npos)
      << xml;
}

TEST(ToastXml, WindowsSoundEvents) {
  struct Case {
    const char* sound;
    const char* event;
  };
  // The alarm and call families carry an extra "Looping." part in the event name; the other five
  // sounds do not.
  const Case cases[] = {
      {"Default", "ms-winsoundevent:Notification.Default"},
      {"IM", "ms-winsoundevent:Notification.IM"},
      {"Mail", "ms-winsoundevent:Notification.Mail"},
      {"Reminder", "ms-winsoundevent:Notification.Reminder"},
      {"SMS", "ms-winsoundevent:Notification.SMS"},
      {"Alarm", "ms-winsoundevent:Notification.Looping.Alarm"},
      {"Alarm2", "ms-winsoundevent:Notification.Looping.Alarm2"},
      {"Alarm10", "ms-winsoundevent:Notification.Looping.Alarm10"},
      {"Call", "ms-winsoundevent:Notification.Looping.Call"},
      {"Call7", "ms-winsoundevent:Notification.Looping.Call7"},
      {"Call10", "ms-winsoundevent:Notification.Looping.Call10"},
  };
  for (const auto& c : cases) {
    auto sound = find_toast_sound(std::string(c.sound));
    ASSERT_TRUE(sound) << c.sound;
    EXPECT_EQ(windows_sound_event(*sound), c.event);
  }
  // Five single sounds, ten alarms and ten calls make 25; each looping family has its bare name
  // plus the numbers 2 to 10.
  EXPECT_EQ(kToastSounds.size(), 25u);
}

TEST(ToastIdentity, DevelopmentOutputFoldersBorrowThePowerShellIdentity) {
  const std::string powershell = "{1AC14E77-02E7-4E5D-B744-2EB1AE5198B7}\\WindowsPowerShell\\v1.0\\powershell.exe";
  struct Case {
    const char* dir;
    bool development;
  };
  // A development folder ends in exactly build, then default or release, then bin. Slash style,
  // letter case and a trailing slash do not matter. Whole path parts are compared, so mybuild does
  // not count, and neither does a folder below bin.
  const Case cases[] = {
      {"C:\\src\\mirvel\\build\\default\\bin", true},
      {"C:/src/mirvel/Build/Release/bin/", true},
      {"/home/dev/mirvel/build/release/bin", true},
      {"build/default/bin", true},
      {"C:\\Program Files\\MIRVEL", false},
      {"C:\\src\\mirvel\\mybuild\\default\\bin", false},
      {"C:\\src\\mirvel\\build\\default\\bin\\sub", false},
      {"C:\\src\\mirvel\\build\\asan\\bin", false},
      {"C:\\src\\mirvel\\build\\default\\src\\main", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(toast_app_identity("io.mirvel.app", c.dir), c.development ? powershell : "io.mirvel.app") << c.dir;
  }
}

TEST(FreedesktopNotify, CarriesIdentityTextAndSilence) {
  platform::FreedesktopNotify expected;
  expected.app_name = "io.mirvel.app";
  expected.summary = "A";
  expected.body = "B";
  expected.actions = {"default", "Open MIRVEL"};
  // Hints are an ordered list, so desktop-entry has to come first. suppress-sound is there because
  // the content names no sound.
  expected.hints = {{"desktop-entry", Hint(std::string("io.mirvel.app"))}, {"suppress-sound", Hint(true)}};
  EXPECT_EQ(build_freedesktop_notify(content_of(R"({"title":"A","body":"B"})"), "io.mirvel.app"), expected);

  auto with_icon = build_freedesktop_notify(content_of(R"({"icon":"bell"})"), "io.mirvel.app");
  EXPECT_EQ(with_icon.summary, "MIRVEL");
  EXPECT_EQ(with_icon.body, "");
  EXPECT_EQ(with_icon.app_icon, "bell");
  EXPECT_EQ(with_icon.actions, (std::vector<std::string>{"default", "Open MIRVEL"}));
}

TEST(FreedesktopNotify, SoundThemeNamePerSoundFamily) {
  struct Case {
    const char* sound;
    const char* theme_sound;
  };
  // Several toast sounds share one theme name: Reminder goes with the alarms, while IM and SMS go
  // with Default. Numbered variants sound like their family.
  const Case cases[] = {
      {"Default", "message-new-instant"}, {"IM", "message-new-instant"},     {"SMS", "message-new-instant"},
      {"Mail", "message-new-email"},      {"Reminder", "alarm-clock-elapsed"}, {"Alarm", "alarm-clock-elapsed"},
      {"Alarm9", "alarm-clock-elapsed"},  {"Call", "phone-incoming-call"},   {"Call10", "phone-incoming-call"},
  };
  for (const auto& c : cases) {
    // The pieces join to a small object, for example {"sound":"Mail"}.
    auto notify = build_freedesktop_notify(content_of(std::string(R"({"sound":")") + c.sound + "\"}"), "io.mirvel.app");
    // Comparing the whole list also proves that suppress-sound is absent once a sound is named.
    EXPECT_EQ(notify.hints,
              (std::vector<std::pair<std::string, Hint>>{{"desktop-entry", Hint(std::string("io.mirvel.app"))},
                                                         {"sound-name", Hint(std::string(c.theme_sound))}}))
        << c.sound;
  }
}

}  // namespace
}  // namespace mirvel::notification
