// The values the tray publishes, checked without a bus: pixel layout, the
// tooltip structure, bus names and the exported menu's layout.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/gtk/dbus_menu_layout.h"
#include "platform/gtk/status_notifier_values.h"
#include "platform/gtk/tray_selection_relay.h"

namespace mirvel::platform::gtk {
namespace {

// These tests call the tray's value builders directly and compare the results as annotated
// GVariant text or raw bytes. Images go through the pixel conversion and the pixmap value, and
// menu entries through the layout and the id lookup. The selection relay is tested with the
// default main context, which the tests drain by hand to separate queuing a selection from
// delivering it.
std::string printed(GVariant* value) {
  GText text(g_variant_print(value, TRUE));
  return text.get();
}

// Positions 0 and 1 are published as ids 1 and 2, since id 0 is the root.
const std::vector<TrayMenuItemSpec> kEntries = {{"open", "Open MIRVEL", true}, {"quit", "Quit", true}};

TEST(TrayIconPixels, BecomeArgbWordsMostSignificantByteFirstWithStraightAlpha) {
  // Opaque red, half-transparent green (colour not scaled by alpha), a fully
  // transparent pixel that keeps its colour bytes, and an arbitrary one.
  static constexpr std::array<std::uint8_t, 16> kRgba = {0xFF, 0x00, 0x00, 0xFF,  //
                                                          0x00, 0xFF, 0x00, 0x80,  //
                                                          0x12, 0x34, 0x56, 0x00,  //
                                                          0x01, 0x02, 0x03, 0x04};
  // In each pixel the alpha byte moves to the front and the colour bytes keep their order, so 12
  // 34 56 00 becomes 00 12 34 56. Working on bytes keeps the result the same on any host byte
  // order.
  const auto argb = rgba_to_argb32_big_endian(Image::from_constant(kRgba, 2, 2));
  ASSERT_TRUE(argb) << argb.error().message;
  const std::vector<std::uint8_t> expected = {0xFF, 0xFF, 0x00, 0x00,  //
                                              0x80, 0x00, 0xFF, 0x00,  //
                                              0x00, 0x12, 0x34, 0x56,  //
                                              0x04, 0x01, 0x02, 0x03};
  EXPECT_EQ(*argb, expected);
}

TEST(TrayIconPixels, AByteCountThatDoesNotMatchTheSizeIsRefused) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::uint32_t width, height;
  };
  // A 2 by 2 image needs 2 * 2 * 4 = 16 bytes, so 15 and 17 miss on either side. 0x80000000 is one
  // more than the largest int32, the type in which a pixmap carries its sides.
  const Case cases[] = {
      {std::vector<std::uint8_t>(15), 2, 2},        // one byte short
      {std::vector<std::uint8_t>(17), 2, 2},        // one byte over
      {std::vector<std::uint8_t>(4), 0x80000000u, 1},  // side beyond an int32, bytes would not matter
      {std::vector<std::uint8_t>(4), 65536, 65536},  // 2^34 bytes expected: no 32-bit wrap-around
  };
  for (const Case& c : cases) {
    const auto argb = rgba_to_argb32_big_endian(Image::from_owned(c.bytes, c.width, c.height));
    EXPECT_FALSE(argb) << c.width << "x" << c.height << " with " << c.bytes.size() << " bytes";
    // The pixmap builder has to pass the refusal on, not publish a size that disagrees with its
    // bytes.
    const auto pixmap = icon_pixmap_value(Image::from_owned(c.bytes, c.width, c.height));
    EXPECT_FALSE(pixmap);
  }
}

TEST(TrayIconPixmap, HoldsTheImageAsOnePixmapWithItsSize) {
  static constexpr std::array<std::uint8_t, 8> kRgba = {1, 2, 3, 4, 5, 6, 7, 8};
  const auto pixmap = icon_pixmap_value(Image::from_constant(kRgba, 1, 2));
  ASSERT_TRUE(pixmap) << pixmap.error().message;
  EXPECT_EQ(printed(pixmap->get()), "[(1, 2, [byte 0x04, 0x01, 0x02, 0x03, 0x08, 0x05, 0x06, 0x07])]");

  // An image without pixels is a valid value here and gives an empty list; it is TrayIcon::create
  // that refuses such an icon.
  const auto empty = icon_pixmap_value(Image::from_owned({}, 0, 0));
  ASSERT_TRUE(empty);
  EXPECT_EQ(printed(empty->get()), "@a(iiay) []");
}

TEST(TrayToolTip, CarriesTheTitleWithoutIconOrDescription) {
  // The fields are icon name, icon pixmaps, title and description, and only the title is filled.
  GVariantRef tool_tip = tool_tip_value("MIRVEL");
  EXPECT_STREQ(g_variant_get_type_string(tool_tip.get()), "(sa(iiay)ss)");
  EXPECT_EQ(printed(tool_tip.get()), "('', @a(iiay) [], 'MIRVEL', '')");
  // Text that is not UTF-8 would make the bus refuse the whole reply.
  GVariantRef mangled = tool_tip_value("A\xff");
  EXPECT_EQ(printed(mangled.get()), "('', @a(iiay) [], 'A\xef\xbf\xbd', '')");
}

TEST(StatusNotifierBusName, AppendsTheTrayIdWithForbiddenCharactersReplaced) {
  EXPECT_EQ(status_notifier_bus_name("4242-1"), "org.kde.StatusNotifierItem-4242-1");
  // The dot, the space and the slash each become an underscore. A dot left in place would split
  // the last element of the name in two.
  EXPECT_EQ(status_notifier_bus_name("a.b c/d"), "org.kde.StatusNotifierItem-a_b_c_d");
  EXPECT_TRUE(g_dbus_is_name(status_notifier_bus_name("9-9").c_str()));
  // Only validity is checked, so the exact replacement for a multi-byte character stays open.
  EXPECT_TRUE(g_dbus_is_name(status_notifier_bus_name("é:*").c_str()));
}

TEST(DbusMenuLayout, ListsTheEntriesUnderTheRootInOrder) {
  // Depth -1 means no limit and an empty name list means all properties. The value is the bare
  // node, without the revision that the GetLayout reply puts in front.
  GVariantRef layout = dbus_menu_layout(kEntries, kDbusMenuRootId, -1, {});
  ASSERT_TRUE(layout);
  EXPECT_STREQ(g_variant_get_type_string(layout.get()), "(ia{sv}av)");
  EXPECT_EQ(printed(layout.get()),
            "(0, {'children-display': <'submenu'>}, "
            "[<(1, {'label': <'Open MIRVEL'>, 'enabled': <true>}, @av [])>, "
            "<(2, {'label': <'Quit'>, 'enabled': <true>}, @av [])>])");
}

TEST(DbusMenuLayout, DepthParentAndPropertyNamesLimitTheAnswer) {
  struct Case {
    const char* what;
    std::int32_t parent;
    std::int32_t depth;
    std::vector<std::string> names;
    const char* expected;  // nullptr: unknown node
  };
  const std::vector<TrayMenuItemSpec> entries = {{"open", "Open_it", true}, {"quit", "Quit", false}};
  // Depth 0 gives the node without children, and depth 1 adds the entries. A name filter applies
  // to each node by itself, so asking for "enabled" leaves the root with no properties.
  // Underscores are doubled because a menu host reads a single one as a mnemonic mark: "Open_it"
  // goes out as "Open__it".
  const Case cases[] = {
      {"root alone", 0, 0, {}, "(0, {'children-display': <'submenu'>}, @av [])"},
      {"one level", 0, 1, {"enabled"},
       "(0, @a{sv} {}, [<(1, {'enabled': <true>}, @av [])>, <(2, {'enabled': <false>}, @av [])>])"},
      {"an entry as parent", 2, -1, {}, "(2, {'label': <'Quit'>, 'enabled': <false>}, @av [])"},
      {"underscore doubled", 1, -1, {"label"}, "(1, {'label': <'Open__it'>}, @av [])"},
      {"unknown name", 1, -1, {"icon-name"}, "(1, @a{sv} {}, @av [])"},
      {"past the last entry", 3, -1, {}, nullptr},
      {"negative id", -1, -1, {}, nullptr},
  };
  for (const Case& c : cases) {
    GVariantRef layout = dbus_menu_layout(entries, c.parent, c.depth, c.names);
    if (c.expected == nullptr) {
      EXPECT_FALSE(layout) << c.what;
    } else {
      ASSERT_TRUE(layout) << c.what;
      EXPECT_EQ(printed(layout.get()), c.expected) << c.what;
    }
  }
}

// The index is the id minus one, and only for ids from 1 to the entry count. INT32_MIN is included
// because subtracting one from it before the range check would overflow.
TEST(DbusMenuLayout, EntryIdsMapToPositionsAndNothingElse) {
  EXPECT_FALSE(dbus_menu_entry_index(kEntries, kDbusMenuRootId));
  EXPECT_EQ(dbus_menu_entry_index(kEntries, 1), 0u);
  EXPECT_EQ(dbus_menu_entry_index(kEntries, 2), 1u);
  EXPECT_FALSE(dbus_menu_entry_index(kEntries, 3));
  EXPECT_FALSE(dbus_menu_entry_index(kEntries, INT32_MIN));
  EXPECT_FALSE(dbus_menu_entry_index({}, 1));
}

// Runs what is ready in the default context without blocking, and stops at the first turn that
// finds nothing to do.
void run_due_work() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

TEST(TraySelectionRelay, DeliversOnALaterLoopIterationInOrder) {
  std::vector<std::string> selected;
  TraySelectionRelay relay([&](const std::string& id) { selected.push_back(id); });
  relay.deliver("open");
  relay.deliver("quit");
  // deliver() only queues, so a handler that tears down the tray does not do so underneath the GTK
  // or D-Bus callback that reported the click.
  EXPECT_TRUE(selected.empty()) << "delivered inside the caller's handler";
  run_due_work();
  EXPECT_EQ(selected, (std::vector<std::string>{"open", "quit"}));
}

TEST(TraySelectionRelay, DropsWhatIsPendingWhenTheIconGoes) {
  std::vector<std::string> selected;
  auto relay = std::make_unique<TraySelectionRelay>([&](const std::string& id) { selected.push_back(id); });
  relay->deliver("quit");
  // Destroying the relay has to cancel its queued work; otherwise the loop would later call into a
  // freed object.
  relay.reset();
  run_due_work();
  EXPECT_TRUE(selected.empty());
}

TEST(TraySelectionRelay, TheHandlerMayDestroyTheRelay) {
  std::vector<std::string> selected;
  // Declared before it is filled because the handler captures it by reference and resets it.
  std::unique_ptr<TraySelectionRelay> relay;
  relay = std::make_unique<TraySelectionRelay>([&](const std::string& id) {
    selected.push_back(id);
    relay.reset();  // "Quit" takes the tray down from inside the selection
  });
  relay->deliver("quit");
  relay->deliver("open");
  run_due_work();
  // The first delivery destroys the relay, so "open" is dropped while still queued. The relay may
  // not touch its own members once the handler has returned.
  EXPECT_EQ(selected, std::vector<std::string>{"quit"});
}

}  // namespace
}  // namespace mirvel::platform::gtk
