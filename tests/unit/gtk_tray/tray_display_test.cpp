// The XEmbed fallback on a real (virtual) display: the status icon's pixels,
// tooltip and menu, and the switch between it and the StatusNotifierItem as
// watchers come and go. Skipped when no display is open.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "bus_test_support.h"
#include "platform/gtk/tray_icon.h"
#include "platform/gtk/tray_status_icon.h"

// These tests check the GtkStatusIcon side of the tray and how TrayIcon chooses between it and the
// StatusNotifierItem. The first ones build a TrayStatusIcon with its own selection relay and look
// at the native widget and menu directly. The rest create a whole TrayIcon, add, remove or change
// a fake watcher, and spin the main loop until shown() reports the expected place. GtkStatusIcon
// is deprecated in GTK 3, so the warnings are silenced for the whole body of tests.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace mirvel::platform::gtk {
namespace {

using testing::FakeWatcher;
using testing::session_bus;
using testing::spin_until;

// The second pixel has four different bytes, so a swapped channel or lost alpha would show in the
// comparison.
constexpr std::array<std::uint8_t, 8> kIconRgba = {0xFF, 0x00, 0x00, 0xFF, 0x10, 0x20, 0x30, 0x40};

// The underscore in "Off_line" checks that the label is not taken as a mnemonic.
TraySpec tray_settings(bool menu_on_left_click = true) {
  return TraySpec{
      .id = "",
      .icon = Image::from_constant(kIconRgba, 2, 1),
      .tooltip = "MIRVEL",
      .menu = {{"open", "Open MIRVEL", true}, {"quit", "Quit", true}, {"off", "Off_line", false}},
      .menu_on_left_click = menu_on_left_click,
  };
}

// Only the list is freed. The widgets still belong to the menu, so the pointers are good no longer
// than the icon's menu is.
std::vector<GtkWidget*> menu_items(TrayStatusIcon& icon) {
  std::vector<GtkWidget*> items;
  GList* children = gtk_container_get_children(GTK_CONTAINER(icon.menu().widget()));
  for (GList* at = children; at != nullptr; at = at->next) items.push_back(GTK_WIDGET(at->data));
  g_list_free(children);
  return items;
}

class TrayOnDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (gdk_display_get_default() == nullptr) GTEST_SKIP() << "no display";
  }
  std::vector<std::string> selected_;
};

TEST_F(TrayOnDisplayTest, StatusIconShowsThePixelsTheTooltipAndTheEntries) {
  // The relay is declared before the icon that is created with it, so it is destroyed after the
  // icon.
  TraySelectionRelay relay([this](const std::string& id) { selected_.push_back(id); });
  auto icon = TrayStatusIcon::create(tray_settings(), relay);
  ASSERT_TRUE(icon) << icon.error().message;
  GtkStatusIcon* native = (*icon)->widget();
  EXPECT_FALSE(gtk_status_icon_get_visible(native)) << "starts hidden";

  // GTK returns the tooltip as a new string, which GText takes over; the title below is borrowed
  // from the icon.
  GText tooltip(gtk_status_icon_get_tooltip_text(native));
  EXPECT_STREQ(tooltip.get(), "MIRVEL");
  EXPECT_STREQ(gtk_status_icon_get_title(native), "MIRVEL");

  GdkPixbuf* pixbuf = gtk_status_icon_get_pixbuf(native);
  ASSERT_NE(pixbuf, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(pixbuf), 2);
  EXPECT_EQ(gdk_pixbuf_get_height(pixbuf), 1);
  EXPECT_TRUE(gdk_pixbuf_get_has_alpha(pixbuf));
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
  // The pixbuf keeps red-green-blue-alpha order, unlike the alpha-first pixels sent over the bus.
  // One row of two pixels is 2 * 4 = 8 bytes, so row padding plays no part.
  EXPECT_EQ(std::vector<std::uint8_t>(pixels, pixels + 8), std::vector<std::uint8_t>(kIconRgba.begin(), kIconRgba.end()));

  const auto items = menu_items(**icon);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(items[0])), "Open MIRVEL");
  EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(items[1])), "Quit");
  // The label reads back with its single underscore, while the exported menu doubles it for the
  // bus.
  EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(items[2])), "Off_line");
  EXPECT_TRUE(gtk_widget_get_sensitive(items[0]));
  EXPECT_FALSE(gtk_widget_get_sensitive(items[2]));

  gtk_menu_item_activate(GTK_MENU_ITEM(items[1]));
  gtk_menu_item_activate(GTK_MENU_ITEM(items[0]));
  // The relay delivers from the main loop and not from inside the activation, so the test has to
  // wait before it compares the order.
  spin_until([&] { return selected_.size() >= 2; });
  EXPECT_EQ(selected_, (std::vector<std::string>{"quit", "open"}));
}

// Clicks are simulated by emitting the status icon's signals: "activate" for the left button and
// "popup-menu" for the right. With left_opens false only the second may show the menu.
TEST_F(TrayOnDisplayTest, LeftAndRightClickOpenTheMenuUnlessLeftClickIsOff) {
  for (const bool left_opens : {true, false}) {
    TraySelectionRelay relay([](const std::string&) {});
    auto icon = TrayStatusIcon::create(tray_settings(left_opens), relay);
    ASSERT_TRUE(icon);
    GtkWidget* menu = GTK_WIDGET((*icon)->menu().widget());

    g_signal_emit_by_name((*icon)->widget(), "activate");
    EXPECT_EQ(gtk_widget_get_visible(menu), left_opens) << "left click, left_opens=" << left_opens;
    // Closed again, so that the right-click check does not pass on a menu left open by the left
    // click.
    gtk_menu_popdown(GTK_MENU(menu));

    g_signal_emit_by_name((*icon)->widget(), "popup-menu", 3u, GDK_CURRENT_TIME);
    EXPECT_TRUE(gtk_widget_get_visible(menu)) << "right click";
    gtk_menu_popdown(GTK_MENU(menu));
  }
}

TEST_F(TrayOnDisplayTest, TrayFallsBackToTheStatusIconWhileNoWatcherHoldsIt) {
  ASSERT_NE(session_bus(), nullptr) << "the test needs a session bus (dbus-run-session)";
  auto tray = TrayIcon::create(tray_settings(), [this](const std::string& id) { selected_.push_back(id); });
  ASSERT_TRUE(tray) << tray.error().message;
  // No watcher owns its name yet, so the status icon is the first place used.
  spin_until([&] { return (*tray)->shown() == TrayIcon::Shown::StatusIcon; });

  {
    // The watcher lives only in this block; leaving it plays the panel going away.
    FakeWatcher watcher;
    spin_until([&] { return (*tray)->shown() == TrayIcon::Shown::StatusNotifierItem; });
    EXPECT_EQ(watcher.registrations().size(), 1u);
  }
  // The panel is gone: the status icon is back.
  spin_until([&] { return (*tray)->shown() == TrayIcon::Shown::StatusIcon; });

  // A host that draws no menu of its own asks the item to show one.
  FakeWatcher watcher;
  spin_until([&] { return (*tray)->shown() == TrayIcon::Shown::StatusNotifierItem; });
  // The two numbers are the screen position for the menu. Only the absence of an error is checked,
  // not that a menu appears.
  auto outcome = testing::call((*tray)->bus_name(), "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                               "ContextMenu", g_variant_new("(ii)", 10, 10));
  EXPECT_FALSE(outcome.error);
}

TEST_F(TrayOnDisplayTest, AWatcherWithoutAHostIsNoTrayUntilAHostRegisters) {
  ASSERT_NE(session_bus(), nullptr) << "the test needs a session bus (dbus-run-session)";
  FakeWatcher watcher(FakeWatcher::Host::None);
  auto tray = TrayIcon::create(tray_settings(), [this](const std::string& id) { selected_.push_back(id); });
  ASSERT_TRUE(tray) << tray.error().message;
  // The item is registered all the same, so a host that starts later finds it.
  spin_until([&] { return (*tray)->shown() != TrayIcon::Shown::Nowhere; });
  ASSERT_EQ((*tray)->shown(), TrayIcon::Shown::StatusIcon);
  ASSERT_EQ(watcher.registrations().size(), 1u);
  EXPECT_EQ(watcher.registrations()[0].service, (*tray)->bus_name());

  watcher.register_host();
  spin_until([&] { return (*tray)->shown() == TrayIcon::Shown::StatusNotifierItem; });
  // The earlier registration still counts once a host appears; only the place where the icon is
  // shown changes.
  EXPECT_EQ(watcher.registrations().size(), 1u) << "no second registration is needed";
  // The host's menu works.
  auto clicked = testing::call((*tray)->bus_name(), "/MenuBar", "com.canonical.dbusmenu", "Event",
                               g_variant_new("(isvu)", 1, "clicked", g_variant_new_string(""), 0u));
  EXPECT_FALSE(clicked.error);
  spin_until([&] { return !selected_.empty(); });
  EXPECT_EQ(selected_, std::vector<std::string>{"open"});

  // The watcher stays on the bus here, so losing the host alone must bring the status icon back.
  watcher.unregister_host();
  spin_until([&] { return (*tray)->shown() == TrayIcon::Shown::StatusIcon; });
}

// Without word about hosts the icon trusts the watcher. Insisting on a clear yes would leave it on
// the fallback beside a working panel.
TEST_F(TrayOnDisplayTest, AWatcherThatDoesNotTellAboutHostsIsTakenToHaveOne) {
  ASSERT_NE(session_bus(), nullptr) << "the test needs a session bus (dbus-run-session)";
  FakeWatcher watcher(FakeWatcher::Host::Unknown);
  auto tray = TrayIcon::create(tray_settings(), [](const std::string&) {});
  ASSERT_TRUE(tray) << tray.error().message;
  // As soon as a place is chosen the wait ends, so passing through the status icon first would
  // also fail the test.
  spin_until([&] { return (*tray)->shown() != TrayIcon::Shown::Nowhere; });
  EXPECT_EQ((*tray)->shown(), TrayIcon::Shown::StatusNotifierItem);
}

}  // namespace
}  // namespace mirvel::platform::gtk

G_GNUC_END_IGNORE_DEPRECATIONS
