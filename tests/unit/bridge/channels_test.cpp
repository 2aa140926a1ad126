/*
 * Checks how data sent to a page channel gets to the page: short values travel inside the
 * evaluated script, while long ones wait in a ChannelDataQueue and the script asks for them by id
 * through the fetch command. The tests look at both ends of that path, the scripts handed to the
 * backend and the queue or endpoint response that holds the data. Taking an entry removes it, so
 * the order of the takes and fetches matters. Scripts are read once the run is over; effects on
 * the bridge's own queue are checked inside the body.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/page_channels.h"
#include "bridge_test_app.h"

namespace mirvel::bridge {
namespace {

using namespace testing;
using shell::Json;

// A JSON text of exactly n bytes.
std::string json_of_size(std::size_t n) { return "\"" + std::string(n - 2, 'j') + "\""; }

// The expected script for a queued entry. The arguments are null and the id travels in a request
// header; then is JavaScript placed in the success callback, where the fetched value is called
// data.
std::string fetch_script(std::uint32_t id, const std::string& then) {
  return "window.__BRIDGE_INTERNALS__.invoke(\"plugin:__BRIDGE_CHANNEL__|fetch\", null, {headers: "
         "{\"Bridge-Channel-Id\": \"" + std::to_string(id) + "\"}}).then(function (data) { " + then +
         "; }, function (error) { console.error(error); })";
}

// Each pair of sends straddles a limit: JSON text goes inline at 8191 bytes and is queued at 8192,
// raw bytes go inline at 1023 and are queued at 1024. Each send gives one script, in call order,
// so scripts 1 and 3 are the ones that fetch.
TEST(Channels, SmallDataIsEvaluatedAndLargeDataWaitsToBeFetched) {
  BridgeTestApp app;
  auto queue = std::make_shared<ChannelDataQueue>();
  std::vector<std::uint32_t> ids;
  app.run([&](shell::AppHandle& handle) {
    const ChannelTarget target{&handle.backend(), queue, "main", 9};
    send_channel_data(target, json_of_size(8191));
    send_channel_data(target, json_of_size(8192));
    send_channel_data(target, shell::Bytes(1023, 1));
    send_channel_data(target, shell::Bytes(1024, 2));
  });
  const auto scripts = app.scripts();
  ASSERT_EQ(scripts.size(), 4u);
  EXPECT_EQ(scripts[0], "window.__BRIDGE_INTERNALS__.runCallback(9, " + json_of_size(8191) + ")");
  EXPECT_TRUE(scripts[2].starts_with("window.__BRIDGE_INTERNALS__.runCallback(9, new Uint8Array([1,1,")) << scripts[2];
  ASSERT_EQ(queue->entry_count(), 2u);
  // The count covers the stored data, with the quotes of the JSON text: 8192 + 1024 = 9216.
  EXPECT_EQ(queue->byte_count(), 8192u + 1024u);
  // The queued entries are fetched by the ids the scripts name.
  for (int i : {1, 3}) {
    // 22 is the length of the searched text, so open lands on the first digit; stoul then stops at
    // the closing quote.
    const auto open = scripts[i].find("\"Bridge-Channel-Id\": \"") + 22;
    const auto id = static_cast<std::uint32_t>(std::stoul(scripts[i].substr(open)));
    EXPECT_EQ(scripts[i], fetch_script(id, "window.__BRIDGE_INTERNALS__.runCallback(9, data)"));
    ids.push_back(id);
  }
  EXPECT_LT(ids[0], ids[1]);
  EXPECT_EQ(std::get<std::string>(*queue->take(ids[0], "main")), json_of_size(8192));
  // A take under another label finds nothing and leaves the entry in place, which the next line
  // relies on.
  EXPECT_FALSE(queue->take(ids[1], "other"));
  EXPECT_EQ(std::get<shell::Bytes>(*queue->take(ids[1], "main")), shell::Bytes(1024, 2));
  EXPECT_EQ(queue->entry_count(), 0u);
  EXPECT_EQ(queue->byte_count(), 0u);
}

TEST(Channels, FetchCommandHandsOutQueuedDataOnce) {
  BridgeTestApp app;
  app.run([&](shell::AppHandle&) {
    // The bridge's own queue rather than a local one, because the fetch command reads from it.
    auto& queue = *app.bridge->state().channel_queue;
    const auto json_id = queue.push("main", std::string("[1,2,3]"));
    const auto bytes_id = queue.push("main", shell::Bytes{4, 5});
    auto fetch = [&](std::optional<std::string> id) {
      // Exempt from the policy: the service's remote page fetches too.
      auto request = endpoint_post(app.key(), "/plugin%3A__BRIDGE_CHANNEL__%7Cfetch", kRemoteOrigin, "null");
      if (id) request.headers.emplace_back("bridge-channel-id", *id);
      return send(app, request).value();
    };
    auto response = fetch(std::to_string(json_id));
    EXPECT_EQ(header_of(response, "Bridge-Response"), "ok");
    EXPECT_EQ(header_of(response, "Content-Type"), "application/json");
    EXPECT_EQ(body_of(response), "[1,2,3]");
    // The first fetch took the entry, so the same id now gets an error, whose body is a JSON
    // string, quotes included.
    response = fetch(std::to_string(json_id));
    EXPECT_EQ(header_of(response, "Bridge-Response"), "error");
    EXPECT_EQ(body_of(response), "\"data not found\"");

    response = fetch(std::to_string(bytes_id));
    EXPECT_EQ(header_of(response, "Content-Type"), "application/octet-stream");
    EXPECT_EQ(response.body, (std::vector<std::uint8_t>{4, 5}));

    // An absent id and one that is not a number get the same answer.
    EXPECT_EQ(body_of(fetch(std::nullopt)), "\"missing channel id header\"");
    EXPECT_EQ(body_of(fetch("x1")), "\"missing channel id header\"");
  });
}

TEST(Channels, QueueDropsOldestEntriesBeyondItsBoundsAndEntriesOfLostDocuments) {
  // The two bounds act separately: c breaks the byte bound (40 + 40 + 40 is over 100), while e
  // breaks the entry bound with just 82 bytes held.
  ChannelDataQueue queue(ChannelDataQueue::Limits{.max_entries = 3, .max_bytes = 100});
  const auto a = queue.push("main", std::string(40, 'a'));
  const auto b = queue.push("main", std::string(40, 'b'));
  const auto c = queue.push("main", std::string(40, 'c'));  // 120 bytes: a goes
  EXPECT_FALSE(queue.take(a, "main"));
  EXPECT_EQ(queue.entry_count(), 2u);
  const auto d = queue.push("other", shell::Bytes(1, 0));
  const auto e = queue.push("main", shell::Bytes(1, 0));  // 4 entries: b goes
  EXPECT_FALSE(queue.take(b, "main"));
  EXPECT_EQ(queue.entry_count(), 3u);
  // Removes c and e by their label; d belongs to another web view and must stay.
  queue.drop_webview("main");
  EXPECT_FALSE(queue.take(c, "main"));
  EXPECT_FALSE(queue.take(e, "main"));
  EXPECT_TRUE(queue.take(d, "other"));
  // One entry larger than the whole bound is still kept.
  const auto huge = queue.push("main", std::string(500, 'h'));
  // Exactly 500 also shows that the bytes of the dropped and taken entries were subtracted.
  EXPECT_EQ(queue.byte_count(), 500u);
  EXPECT_TRUE(queue.take(huge, "main"));
}

TEST(Channels, LostDocumentDropsItsQueuedData) {
  BridgeTestApp app;
  app.run([&](shell::AppHandle&) {
    app.bridge->state().channel_queue->push("main", std::string(9000, 'x'));
    // The check follows in the same body, so the queue must be empty by the time this call
    // returns.
    app.backend.deliver_document_lost("main");
    EXPECT_EQ(app.bridge->state().channel_queue->entry_count(), 0u);
  });
}

TEST(Channels, PageCreatedChannelsNumberTheirMessagesAndEnd) {
  BridgeTestApp app;
  auto queue = std::make_shared<ChannelDataQueue>();
  app.run([&](shell::AppHandle& handle) {
    auto opened = parse_page_channel_reference(Json("__CHANNEL__:77"));
    ASSERT_TRUE(opened);
    PageCreatedChannel channel(ChannelTarget{&handle.backend(), queue, "main", *opened});
    channel.send(Json{{"n", 1}});
    // JSON text is passed on as given: z stays before a in the script.
    channel.send_json_text("{\"z\":1,\"a\":2}");
    channel.send_bytes({9});
    // Over the inline limit, so it is queued; its number, 3, is still fixed at the send and
    // written into the fetching script.
    channel.send_json_text(json_of_size(9000));
    channel.close();
    channel.send(Json(1));  // after close: nothing
    // A second close adds no second end message: four messages and one end make five scripts.
    channel.close();
  });
  const auto scripts = app.scripts();
  ASSERT_EQ(scripts.size(), 5u);
  EXPECT_EQ(scripts[0], "window.__BRIDGE_INTERNALS__.runCallback(77, {message: {\"n\":1}, index: 0})");
  EXPECT_EQ(scripts[1], "window.__BRIDGE_INTERNALS__.runCallback(77, {message: {\"z\":1,\"a\":2}, index: 1})");
  EXPECT_EQ(scripts[2],
            "window.__BRIDGE_INTERNALS__.runCallback(77, {message: new Uint8Array([9]).buffer, index: 2})");
  EXPECT_NE(scripts[3].find("runCallback(77, {message: data, index: 3})"), std::string::npos) << scripts[3];
  EXPECT_EQ(scripts[4], "window.__BRIDGE_INTERNALS__.runCallback(77, {\"end\":true,\"index\":4})");
}

TEST(Channels, ChannelReferencesMustNameACallback) {
  // The largest unsigned 32-bit id is accepted; one more, 4294967296, is among the refused values
  // below.
  EXPECT_EQ(parse_page_channel_reference(Json("__CHANNEL__:4294967295")).value(), 4294967295u);
  for (const Json& bad : {Json("__CHANNEL__:"), Json("__CHANNEL__:-1"), Json("__CHANNEL__:4294967296"),
                          Json("__channel__:1"), Json(5), Json(nullptr)}) {
    auto parsed = parse_page_channel_reference(bad);
    EXPECT_FALSE(parsed) << bad.dump();
    if (!parsed) {
      EXPECT_EQ(parsed.error().message, "expected a string of the form __CHANNEL__:<callback id>");
    }
  }
}

}  // namespace
}  // namespace mirvel::bridge
