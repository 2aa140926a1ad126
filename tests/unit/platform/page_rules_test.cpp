#include "platform/page_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mirvel::platform {
namespace {

constexpr const char* kService = "https://app.mirvel.io/";

TEST(PageRules, SameOriginComparesSchemeHostAndPort) {
  EXPECT_TRUE(same_origin("https://app.mirvel.io/meet/1?x", kService));
  EXPECT_TRUE(same_origin("https://APP.mirvel.io:443/", kService));
  EXPECT_FALSE(same_origin("http://app.mirvel.io/", kService));
  EXPECT_FALSE(same_origin("https://app.mirvel.io:8443/", kService));
  EXPECT_FALSE(same_origin("https://evil.io/https://app.mirvel.io/", kService));
  EXPECT_FALSE(same_origin("about:blank", "about:blank"));
  EXPECT_FALSE(same_origin("", kService));
}

TEST(PageRules, TheClientsOwnHostNamesAreKnownWhateverTheSchemePortOrUserInfo) {
  const std::vector<std::string> names{"mirvel.localhost", "ipc.localhost"};
  struct Case {
    const char* address;
    const char* named;  // empty: none of the names
  };
  const Case cases[] = {
      {"http://mirvel.localhost/", "mirvel.localhost"},
      {"http://mirvel.localhost:47614/local.html?x#y", "mirvel.localhost"},
      {"https://mirvel.localhost:8443/", "mirvel.localhost"},
      {"ws://mirvel.localhost:1/socket", "mirvel.localhost"},
      {"ftp://mirvel.localhost/", "mirvel.localhost"},
      {"ipc://mirvel.localhost/plugin%3Aapp%7Cname", "mirvel.localhost"},
      {"http://user:secret@mirvel.localhost:80/", "mirvel.localhost"},
      // The resolver takes these for the same name.
      {"http://MIRVEL.LocalHost:2/", "mirvel.localhost"},
      {"http://mirvel.localhost.:2/", "mirvel.localhost"},
      {"http://ipc.localhost/", "ipc.localhost"},
      {"https://ipc.localhost:9/plugin%3Aapp%7Cname", "ipc.localhost"},
      // Other names, and the names only as text elsewhere in the address.
      {"ipc://localhost/plugin%3Aapp%7Cname", ""},
      {"http://localhost:47614/", ""},
      {"http://127.0.0.1:47614/", ""},
      {"http://x.mirvel.localhost/", ""},
      {"http://mirvel.localhost.example/", ""},
      {"http://mirvel.localhostx/", ""},
      {"http://mirvel.localhost../", ""},
      {"http://evil.example/mirvel.localhost/", ""},
      {"http://evil.example/?to=http://mirvel.localhost/", ""},
      {"http://mirvel.localhost@evil.example/", ""},
      {"blob:http://mirvel.localhost/1234", ""},
      {"about:blank", ""},
      {"", ""},
      {"mirvel.localhost", ""},
      {"//mirvel.localhost/", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(local_host_named(c.address, names), c.named) << c.address;
  EXPECT_EQ(local_host_named("http://mirvel.localhost/", {}), "");
}

TEST(PageRules, NavigationLeavesForTheBrowserOnlyOnAUserClickOffTheService) {
  struct Case {
    const char* address;
    bool user;
    bool redirect;
    NavigationVerdict expected;
  };
  const Case cases[] = {
      {"https://example.com/terms", true, false, NavigationVerdict::open_in_browser},
      {"http://example.com/", true, false, NavigationVerdict::open_in_browser},
      {"https://app.mirvel.io/meet/2", true, false, NavigationVerdict::stay},
      // Single sign-on: the page's script and the servers' redirects move
      // the frame to the identity provider and back.
      {"https://login.idp.example/authorize", false, false, NavigationVerdict::stay},
      {"https://login.idp.example/authorize", true, true, NavigationVerdict::stay},
      {"https://app.mirvel.io/callback", false, true, NavigationVerdict::stay},
      // Not an address for a browser: the engine's own rules decide.
      {"blob:https://app.mirvel.io/1234", true, false, NavigationVerdict::stay},
      {"data:text/plain,hi", true, false, NavigationVerdict::stay},
      {"javascript:alert(1)", true, false, NavigationVerdict::stay},
      {"https://exa mple.com/", true, false, NavigationVerdict::stay},
  };
  for (const auto& c : cases) {
    NavigationFacts facts{c.address, kService, c.user, c.redirect, {}};
    EXPECT_EQ(decide_navigation(facts), c.expected) << c.address << " user=" << c.user << " redirect=" << c.redirect;
  }
}

TEST(PageRules, OnlyTheServicesOwnPageSendsTheUsersLinksToTheBrowser) {
  struct Case {
    const char* current;
    const char* address;
    NavigationVerdict expected;
  };
  const Case cases[] = {
      {"https://app.mirvel.io/meet/1", "https://example.com/terms", NavigationVerdict::open_in_browser},
      {"", "https://example.com/terms", NavigationVerdict::open_in_browser},
      // The identity provider's own sign-in form and its links.
      {"https://login.idp.example/authorize", "https://login.idp.example/password", NavigationVerdict::stay},
      {"https://login.idp.example/authorize", "https://app.mirvel.io/callback", NavigationVerdict::stay},
      {"https://login.idp.example/authorize", "https://example.com/privacy", NavigationVerdict::stay},
      {"about:blank", "https://example.com/terms", NavigationVerdict::stay},
  };
  for (const auto& c : cases) {
    NavigationFacts facts{c.address, kService, true, false, c.current};
    EXPECT_EQ(decide_navigation(facts), c.expected) << c.current << " -> " << c.address;
  }
}

TEST(PageRules, PopupsOfTheServiceStayInTheAppAndTheRestNeedsAGesture) {
  struct Case {
    const char* address;
    const char* asker;
    bool main_window;
    bool user;
    bool sized;
    PopupVerdict expected;
  };
  const char* service_page = "https://app.mirvel.io/meet/1";
  const char* foreign_frame = "https://ads.example/frame";
  const Case cases[] = {
      {"https://app.mirvel.io/signin", service_page, true, true, false, PopupVerdict::in_app},
      {"https://login.idp.example/authorize", service_page, true, true, true, PopupVerdict::in_app},
      {"about:blank", service_page, true, true, false, PopupVerdict::in_app},
      {"", service_page, true, true, false, PopupVerdict::in_app},
      // Without a gesture (a timer's, a loop's) no in-app window at all.
      {"https://app.mirvel.io/signin", service_page, true, false, false, PopupVerdict::drop},
      {"https://login.idp.example/authorize", service_page, true, false, true, PopupVerdict::drop},
      {"about:blank", service_page, true, false, false, PopupVerdict::drop},
      // An unsized window elsewhere is a link for the browser, with a click.
      {"https://example.com/help", service_page, true, true, false, PopupVerdict::open_in_browser},
      {"https://example.com/help", service_page, true, false, false, PopupVerdict::drop},
      // A frame of another origin gets no in-app window, sized or not.
      {"https://app.mirvel.io/signin", foreign_frame, true, false, true, PopupVerdict::drop},
      {"https://example.com/", foreign_frame, true, true, true, PopupVerdict::open_in_browser},
      {"about:blank", foreign_frame, true, true, false, PopupVerdict::drop},
      // A pop-up's own requests never nest another in-app window.
      {"https://app.mirvel.io/x", service_page, false, false, true, PopupVerdict::drop},
      {"https://app.mirvel.io/x", service_page, false, true, true, PopupVerdict::open_in_browser},
      // Never to another program: other schemes, with a gesture or without.
      {"file:///etc/passwd", service_page, true, true, false, PopupVerdict::drop},
      {"javascript:alert(1)", service_page, true, true, false, PopupVerdict::drop},
      {"mirvel-other:thing", service_page, true, true, false, PopupVerdict::drop},
  };
  for (const auto& c : cases) {
    PopupFacts facts{c.address, kService, c.asker, c.main_window, c.user, c.sized};
    EXPECT_EQ(decide_popup(facts), c.expected)
        << c.address << " from " << c.asker << " main=" << c.main_window << " user=" << c.user << " sized=" << c.sized;
  }
}

TEST(PageRules, PopupTitlesAlwaysShowWhoseDocumentItIs) {
  struct Case {
    const char* title;
    const char* address;
    const char* expected;
  };
  const char* opener = "https://app.mirvel.io/meet/1";
  const Case cases[] = {
      {"Sign in", "https://accounts.example.com/login?x=1", "Sign in \u2014 accounts.example.com"},
      {"", "https://accounts.example.com/", "accounts.example.com"},
      {"accounts.example.com", "https://accounts.example.com/", "accounts.example.com"},
      // A page that calls itself the client still shows where it is.
      {"MIRVEL", "https://phish.example/", "MIRVEL \u2014 phish.example"},
      // Documents without a host of their own show the opener's.
      {"Blank", "about:blank", "Blank \u2014 app.mirvel.io"},
      {"Blob", "blob:https://app.mirvel.io/5f1c", "Blob \u2014 app.mirvel.io"},
      {"", "about:blank", "app.mirvel.io"},
      // Bidirectional controls cannot turn the host around: U+202E (RLO),
      // U+202A, U+2066 and U+2069 are taken out, other text stays.
      {"MIRVEL\u202E", "https://phish.example/", "MIRVEL \u2014 phish.example"},
      {"\u202A\u2066Sign\u2069 in\u202C", "https://phish.example/", "Sign in \u2014 phish.example"},
      {"Caf\u00e9 \u2014 \u200F", "https://cafe.example/", "Caf\u00e9 \u2014 \u200F \u2014 cafe.example"},
      {"\u202E", "https://phish.example/", "phish.example"},
      // One taken out cannot leave another made of the bytes around it.
      {"w\xE2\xE2\x80\xAE\x80\xAEpu", "https://x.example/", "wpu \u2014 x.example"},
      // A cut sequence at the end is left as it is.
      {"a\xE2\x80", "https://x.example/", "a\xE2\x80 \u2014 x.example"},
  };
  for (const auto& c : cases) EXPECT_EQ(popup_window_title(c.title, c.address, opener), c.expected) << c.title;
}

TEST(PageRules, DownloadsNeedTheUsersGestureInTheServicesMainDocumentAndOneGestureSavesOne) {
  struct Case {
    const char* why;
    const char* address;
    const char* top;
    const char* asker;
    bool from_navigation;
    bool user;
    bool main_frame;
    bool unspent_input;
    DownloadVerdict expected;
  };
  const char* page = "https://app.mirvel.io/meet/1";
  const char* ad = "https://ads.example/frame";
  constexpr auto save = DownloadVerdict::save;
  constexpr auto refuse = DownloadVerdict::refuse;
  const Case cases[] = {
      {"a clicked link", "https://app.mirvel.io/files/a.pdf", page, page, true, true, true, true, save},
      {"from another host of the service", "https://cdn.example/a.pdf", page, "https://app.mirvel.io/", true, true,
       true, true, save},
      {"a blob the service made", "blob:https://app.mirvel.io/1b2c", page, "", true, true, true, true, save},
      {"no referrer, the service's own file", "https://app.mirvel.io/files/a.pdf", page, "", true, true, true, true,
       save},
      {"a timer", "https://app.mirvel.io/files/a.pdf", page, page, true, false, true, true, refuse},
      {"a hidden frame's load", "https://app.mirvel.io/files/a.pdf", page, page, true, true, false, true, refuse},
      {"the gesture already saved a file", "https://app.mirvel.io/files/b.pdf", page, page, true, true, true, false,
       refuse},
      {"no navigation of the page's", "https://app.mirvel.io/files/a.pdf", page, page, false, true, true, true, refuse},
      {"a frame of another origin", "https://ads.example/setup.sh", page, ad, true, true, true, true, refuse},
      {"that frame, no referrer", "https://ads.example/launcher.desktop", page, "", true, true, true, true, refuse},
      {"that frame's blob", "blob:https://ads.example/9f8e", page, "", true, true, true, true, refuse},
      {"that frame, the service's file", "https://app.mirvel.io/files/a.pdf", page, ad, true, true, true, true, refuse},
      {"a data: address names nobody", "data:text/plain,hi", page, "", true, true, true, true, refuse},
      {"another site's page in the window", "https://app.mirvel.io/files/a.pdf", "https://login.idp.example/",
       "https://login.idp.example/", true, true, true, true, refuse},
      {"another site's page, service's asker", "https://app.mirvel.io/files/a.pdf", "https://login.idp.example/", page,
       true, true, true, true, refuse},
      {"no document yet", "https://app.mirvel.io/files/a.pdf", "", page, true, true, true, true, refuse},
  };
  for (const auto& c : cases) {
    DownloadFacts facts{c.address, kService, c.top, c.from_navigation, c.user, c.main_frame, c.asker, c.unspent_input};
    EXPECT_EQ(decide_download(facts), c.expected) << c.why;
  }
}

TEST(PageRules, PermissionsAreRefusedToOtherOriginsAndRefusalsAreNeverKept) {
  struct Case {
    PermissionKind kind;
    bool from_service;
    PermissionAnswer answer;
  };
  const Case cases[] = {
      {PermissionKind::microphone, true, PermissionAnswer::ask},
      {PermissionKind::camera, true, PermissionAnswer::ask},
      {PermissionKind::display_capture, true, PermissionAnswer::allow},
      {PermissionKind::notifications, true, PermissionAnswer::deny},
      {PermissionKind::other, true, PermissionAnswer::ask},
      {PermissionKind::microphone, false, PermissionAnswer::deny},
      {PermissionKind::camera, false, PermissionAnswer::deny},
      {PermissionKind::display_capture, false, PermissionAnswer::deny},
      {PermissionKind::notifications, false, PermissionAnswer::deny},
      {PermissionKind::other, false, PermissionAnswer::deny},
  };
  for (const auto& c : cases) {
    auto decision = decide_permission(c.kind, c.from_service);
    EXPECT_EQ(decision.answer, c.answer) << static_cast<int>(c.kind) << " service=" << c.from_service;
    if (decision.answer == PermissionAnswer::deny) {
      EXPECT_FALSE(decision.remember_allow);
    }
  }
  // Only the user's own yes to a capture device outlives the run.
  EXPECT_TRUE(decide_permission(PermissionKind::microphone, true).remember_allow);
  EXPECT_TRUE(decide_permission(PermissionKind::camera, true).remember_allow);
  EXPECT_FALSE(decide_permission(PermissionKind::display_capture, true).remember_allow);
}

TEST(PageRules, OnlyAKeptAllowOfTheServiceOutlivesTheRun) {
  struct Case {
    PermissionKind kind;
    bool from_service;
    bool allowed;
    bool kept;
  };
  const Case cases[] = {
      {PermissionKind::microphone, true, true, true},
      {PermissionKind::camera, true, true, true},
      // A refusal is asked again in the next run, whoever gave it.
      {PermissionKind::microphone, true, false, false},
      {PermissionKind::camera, true, false, false},
      {PermissionKind::notifications, true, false, false},
      {PermissionKind::other, true, false, false},
      // Allows the rules never keep, and any state of another origin.
      {PermissionKind::display_capture, true, true, false},
      {PermissionKind::notifications, true, true, false},
      {PermissionKind::other, true, true, false},
      {PermissionKind::microphone, false, true, false},
      {PermissionKind::camera, false, false, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(keeps_saved_permission(c.kind, c.from_service, c.allowed), c.kept)
        << static_cast<int>(c.kind) << " service=" << c.from_service << " allowed=" << c.allowed;
}

}  // namespace
}  // namespace mirvel::platform
