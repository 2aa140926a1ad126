// The tray icon as a tray host sees it on a private session bus: registration
// with the watcher, the published properties, the exported menu and clicks.
// No display here, so the XEmbed fallback stays out of the picture.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "bus_test_support.h"
#include "platform/gtk/tray_icon.h"

namespace mirvel::platform::gtk {
namespace {

using testing::call;
using testing::CallOutcome;
using testing::FakeWatcher;
using testing::get_property;
using testing::name_has_owner;
using testing::session_bus;
using testing::spin_until;
using testing::wait_for_name;

// These tests run a real TrayIcon against a fake watcher and play the tray host over D-Bus. The
// fixture builds the icon from one fixed spec and collects the entry ids its selection callback
// receives. A test waits until the icon says it is shown as a StatusNotifierItem, then reads
// properties or calls menu methods on the icon's own bus name. Replies are compared as printed
// GVariant text, which covers types as well as values. Registration and selections arrive through
// the main loop, so the tests spin it until a condition holds before they check the outcome.
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";

std::string printed(GVariant* value) {
  if (value == nullptr) return "<none>";
  GText text(g_variant_print(value, TRUE));
  return text.get();
}

// Opaque red over half-transparent blue, 1 by 2.
constexpr std::array<std::uint8_t, 8> kIconRgba = {0xFF, 0x00, 0x00, 0xFF, 0x00, 0x00, 0xFF, 0x80};

// Menu ids follow from the position here: "open" is 1, "quit" 2 and "later" 3, with 0 for the
// root. The last entry is disabled so that a click on it can be shown to select nothing.
TraySpec tray_settings() {
  return TraySpec{
      .id = "",
      .icon = Image::from_constant(kIconRgba, 1, 2),
      .tooltip = "MIRVEL",
      .menu = {{"open", "Open MIRVEL", true}, {"quit", "Quit", true}, {"later", "Later", false}},
      .menu_on_left_click = true,
  };
}

class TrayOnBusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(session_bus(), nullptr) << "the test needs a session bus (dbus-run-session)";
    // With a display the icon could fall back to the status icon, and the tests that expect
    // Shown::Nowhere would not hold.
    ASSERT_EQ(gdk_display_get_default(), nullptr) << "these tests run without a display";
  }

  // A failed creation is recorded as a test failure and gives null, so callers assert on the
  // pointer before using it. The callback captures the fixture, which outlives the trays because
  // they are locals of the test bodies.
  std::unique_ptr<TrayIcon> make_tray() {
    auto tray = TrayIcon::create(tray_settings(), [this](const std::string& id) { selected_.push_back(id); });
    EXPECT_TRUE(tray) << (tray ? "" : tray.error().message);
    return tray ? std::move(tray.value()) : nullptr;
  }

  // Sends one menu event and waits for its answer.
  CallOutcome menu_event(const TrayIcon& tray, std::int32_t id, const char* event) {
    // The arguments are node id, event name, event data and timestamp; the last two are fixed
    // fillers here.
    return call(tray.bus_name(), "/MenuBar", kMenuInterface, "Event",
                g_variant_new("(isvu)", id, event, g_variant_new_string(""), 0u));
  }

  std::vector<std::string> selected_;
};


TEST_F(TrayOnBusTest, RegistersWithTheWatcherAndPublishesIconToolTipAndMenu) {
  FakeWatcher watcher;
  auto tray = make_tray();
  ASSERT_TRUE(tray);
  // Registration needs turns of the main loop, so the count below is only meaningful after this
  // wait.
  spin_until([&] { return tray->shown() == TrayIcon::Shown::StatusNotifierItem; });
  ASSERT_EQ(watcher.registrations().size(), 1u);
  const std::string name = tray->bus_name();
  EXPECT_EQ(watcher.registrations()[0].service, name);
  // rfind with start position 0 can match only at the beginning, which makes this a prefix test.
  // For process 4242 the name has to start with "org.kde.StatusNotifierItem-4242-".
  EXPECT_EQ(name.rfind("org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-", 0), 0u) << name;

  struct Expected {
    const char* property;
    const char* value;
  };
  // IconPixmap carries each pixel with alpha first: the spec's FF 00 00 FF becomes ff ff 00 00,
  // and 00 00 FF 80 becomes 80 00 00 ff.
  const Expected item_properties[] = {
      {"Category", "'ApplicationStatus'"},
      {"Title", "'MIRVEL'"},
      {"Status", "'Active'"},
      {"ItemIsMenu", "true"},
      {"Menu", "objectpath '/MenuBar'"},
      {"ToolTip", "('', @a(iiay) [], 'MIRVEL', '')"},
      {"IconPixmap", "[(1, 2, [byte 0xff, 0xff, 0x00, 0x00, 0x80, 0x00, 0x00, 0xff])]"},
      {"IconName", "''"},
      {"WindowId", "0"},
  };
  for (const Expected& expected : item_properties) {
    GVariantRef value = get_property(name, "/StatusNotifierItem", kItemInterface, expected.property);
    EXPECT_EQ(printed(value.get()), expected.value) << expected.property;
  }
  GVariantRef id = get_property(name, "/StatusNotifierItem", kItemInterface, "Id");
  ASSERT_TRUE(id);
  EXPECT_GT(g_variant_get_string(id.get(), nullptr)[0], 0) << "an empty Id";

  const Expected menu_properties[] = {
      {"Version", "uint32 3"}, {"Status", "'normal'"}, {"TextDirection", "'ltr'"}};
  for (const Expected& expected : menu_properties) {
    GVariantRef value = get_property(name, "/MenuBar", kMenuInterface, expected.property);
    EXPECT_EQ(printed(value.get()), expected.value) << expected.property;
  }

  // Parent 0 is the root, depth -1 sets no limit and an empty name list asks for all properties.
  // The reply puts a uint32 revision in front of the layout.
  CallOutcome layout = call(name, "/MenuBar", kMenuInterface, "GetLayout",
                            g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
  EXPECT_EQ(printed(layout.reply.get()),
            "(uint32 1, (0, {'children-display': <'submenu'>}, "
            "[<(1, {'label': <'Open MIRVEL'>, 'enabled': <true>}, @av [])>, "
            "<(2, {'label': <'Quit'>, 'enabled': <true>}, @av [])>, "
            "<(3, {'label': <'Later'>, 'enabled': <false>}, @av [])>]))");

  // The "^as" format reads names up to the closing nullptr.
  const char* const label_only[] = {"label", nullptr};
  // Id 9 does not exist and is left out of the reply without failing it; the others keep the
  // requested order, 2 before 1.
  CallOutcome group = call(name, "/MenuBar", kMenuInterface, "GetGroupProperties",
                           g_variant_new("(@ai^as)",
                                         g_variant_new_fixed_array(G_VARIANT_TYPE_INT32,
                                                                   std::array<gint32, 3>{2, 9, 1}.data(), 3,
                                                                   sizeof(gint32)),
                                         label_only));
  EXPECT_EQ(printed(group.reply.get()), "([(2, {'label': <'Quit'>}), (1, {'label': <'Open MIRVEL'>})],)");

  CallOutcome label = call(name, "/MenuBar", kMenuInterface, "GetProperty", g_variant_new("(is)", 1, "label"));
  EXPECT_EQ(printed(label.reply.get()), "(<'Open MIRVEL'>,)");
  // False tells the host that the layout it already has is still current.
  CallOutcome about = call(name, "/MenuBar", kMenuInterface, "AboutToShow", g_variant_new("(i)", 0));
  EXPECT_EQ(printed(about.reply.get()), "(false,)");
}

TEST_F(TrayOnBusTest, AClickedEventDeliversTheEntryIdAndNothingElseDoes) {
  FakeWatcher watcher;
  auto tray = make_tray();
  ASSERT_TRUE(tray);
  spin_until([&] { return tray->shown() == TrayIcon::Shown::StatusNotifierItem; });

  // Events that select nothing: hovering, opening the root, clicking a disabled entry.
  EXPECT_FALSE(menu_event(*tray, 1, "hovered").error);
  EXPECT_FALSE(menu_event(*tray, 0, "opened").error);
  EXPECT_FALSE(menu_event(*tray, 3, "clicked").error);
  // This enabled click goes last on purpose. Selections are delivered in order, so a wrongly
  // accepted earlier event would stand before "quit" in the list.
  EXPECT_FALSE(menu_event(*tray, 2, "clicked").error);
  spin_until([&] { return !selected_.empty(); });
  EXPECT_EQ(selected_, std::vector<std::string>{"quit"});

  // An unknown entry is an error answer, not a selection.
  CallOutcome unknown = menu_event(*tray, 9, "clicked");
  // An assertion rather than an expectation, because the next check dereferences the error.
  ASSERT_TRUE(unknown.error);
  EXPECT_TRUE(g_error_matches(unknown.error.get(), G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS))
      << unknown.error->message;

  // A group reports the unknown ids and still carries out the known ones.
  GVariantBuilder events;
  g_variant_builder_init(&events, G_VARIANT_TYPE("a(isvu)"));
  // The unknown id goes first, to show that it does not stop the entries after it.
  g_variant_builder_add(&events, "(isvu)", 9, "clicked", g_variant_new_string(""), 0u);
  g_variant_builder_add(&events, "(isvu)", 1, "clicked", g_variant_new_string(""), 0u);
  // Passing the builder to g_variant_new consumes it, so it needs no clearing.
  CallOutcome group = call(tray->bus_name(), "/MenuBar", kMenuInterface, "EventGroup",
                           g_variant_new("(a(isvu))", &events));
  EXPECT_EQ(printed(group.reply.get()), "([9],)");
  spin_until([&] { return selected_.size() >= 2; });
  // The list still holds "quit" from the single click above.
  EXPECT_EQ(selected_, (std::vector<std::string>{"quit", "open"}));
}

TEST_F(TrayOnBusTest, MalformedMenuRequestsGetErrorAnswers) {
  FakeWatcher watcher;
  auto tray = make_tray();
  ASSERT_TRUE(tray);
  spin_until([&] { return tray->shown() == TrayIcon::Shown::StatusNotifierItem; });
  const std::string name = tray->bus_name();
  struct Case {
    const char* what;
    const char* method;
    // A floating variant made for one call; null sends the call without arguments.
    GVariant* parameters;
  };
  // The valid nodes are 0 to 3, so 7, -4, 12 and 5 all miss. The other rows break the property
  // name, the signature or the method name.
  const Case cases[] = {
      {"layout of an unknown node", "GetLayout", g_variant_new("(ii@as)", 7, -1, g_variant_new_strv(nullptr, 0))},
      {"unknown property", "GetProperty", g_variant_new("(is)", 1, "icon-data")},
      {"property of an unknown node", "GetProperty", g_variant_new("(is)", -4, "label")},
      {"wrong argument types", "Event", g_variant_new("(s)", "clicked")},
      {"no argument at all", "GetLayout", nullptr},
      {"about to show an unknown node", "AboutToShow", g_variant_new("(i)", 12)},
      {"a group of unknown nodes only", "AboutToShowGroup",
       g_variant_new("(@ai)", g_variant_new_fixed_array(G_VARIANT_TYPE_INT32, std::array<gint32, 1>{5}.data(), 1,
                                                        sizeof(gint32)))},
      {"unknown method", "Explode", nullptr},
  };
  for (const Case& c : cases) {
    CallOutcome outcome = call(name, "/MenuBar", kMenuInterface, c.method, c.parameters);
    EXPECT_TRUE(outcome.error) << c.what;
  }
  EXPECT_TRUE(selected_.empty());
  // Still serving afterwards.
  CallOutcome about = call(name, "/MenuBar", kMenuInterface, "AboutToShow", g_variant_new("(i)", 1));
  EXPECT_EQ(printed(about.reply.get()), "(false,)");
}

TEST_F(TrayOnBusTest, RegistersAgainWithEveryNewWatcher) {
  auto watcher = std::make_unique<FakeWatcher>();
  auto tray = make_tray();
  ASSERT_TRUE(tray);
  spin_until([&] { return tray->shown() == TrayIcon::Shown::StatusNotifierItem; });

  watcher.reset();  // the panel goes away
  // This wait has to come before the new watcher. Without it the next wait could be met at once by
  // the old state, before the icon registered again.
  spin_until([&] { return tray->shown() == TrayIcon::Shown::Nowhere; });

  FakeWatcher restarted;
  spin_until([&] { return tray->shown() == TrayIcon::Shown::StatusNotifierItem; });
  // The new watcher counts only its own registrations, so one means the icon came back exactly
  // once.
  ASSERT_EQ(restarted.registrations().size(), 1u);
  EXPECT_EQ(restarted.registrations()[0].service, tray->bus_name());

  // The item keeps answering under the same name.
  GVariantRef tool_tip = get_property(tray->bus_name(), "/StatusNotifierItem", kItemInterface, "ToolTip");
  EXPECT_EQ(printed(tool_tip.get()), "('', @a(iiay) [], 'MIRVEL', '')");
}

TEST_F(TrayOnBusTest, WaitsForAWatcherThatIsNotThereYet) {
  auto tray = make_tray();
  ASSERT_TRUE(tray);
  // The item is on the bus before any host is.
  wait_for_name(tray->bus_name(), true);
  // With neither a watcher nor a display there is no place to show the icon, yet its name is
  // already owned.
  EXPECT_EQ(tray->shown(), TrayIcon::Shown::Nowhere);

  FakeWatcher watcher;
  spin_until([&] { return tray->shown() == TrayIcon::Shown::StatusNotifierItem; });
  ASSERT_EQ(watcher.registrations().size(), 1u);
  EXPECT_EQ(watcher.registrations()[0].service, tray->bus_name());
}

TEST_F(TrayOnBusTest, EachIconGetsItsOwnNameAndGivesItBackWhenDestroyed) {
  FakeWatcher watcher;
  auto first = make_tray();
  auto second = make_tray();
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->bus_name(), second->bus_name());
  spin_until([&] { return watcher.registrations().size() >= 2; });

  // Copied first, since the icon is destroyed on the next line.
  const std::string name = first->bus_name();
  first.reset();
  // The bus reports the release later, so the test waits for the name to lose its owner.
  wait_for_name(name, false);
  EXPECT_TRUE(name_has_owner(second->bus_name()));
}

TEST_F(TrayOnBusTest, AMalformedIconIsRefused) {
  struct Case {
    const char* what;
    Image icon;
  };
  // A 1 by 2 image needs 1 * 2 * 4 = 8 bytes, so 7 are too few. The 0 by 0 image has a matching
  // byte count but is refused too, as there is nothing to draw.
  const Case cases[] = {
      {"bytes missing", Image::from_owned(std::vector<std::uint8_t>(7), 1, 2)},
      {"no pixels", Image::from_owned({}, 0, 0)},
  };
  for (const Case& c : cases) {
    TraySpec settings = tray_settings();
    settings.icon = c.icon;
    auto tray = TrayIcon::create(settings, [](const std::string&) {});
    ASSERT_FALSE(tray) << c.what;
    // Callers get the reason behind a fixed prefix; only the prefix is pinned here.
    EXPECT_EQ(tray.error().message.rfind("Unable to create the tray icon: ", 0), 0u) << tray.error().message;
  }
}

}  // namespace
}  // namespace mirvel::platform::gtk
