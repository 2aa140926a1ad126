// The real bridge host, on the headless backend, for the page-script tests
// (tests/js/bridge_*.test.mjs). Requests come in on standard input and
// everything the host sends to the page goes out on standard output, one JSON
// object per line:
//
//   in:  {"op":"endpoint","id":N,"method":..,"path":..,"headers":[[k,v],..],"body":<base64>,"webview":..}
//        {"op":"post","webview":..,"text":..,"url":..}     a message posted through window.ipc
//        {"op":"lost","webview":..}                        the document is gone
//        {"op":"emit","event":..,"payload":..,"target":..} a host-side emission (target optional)
//        {"op":"sync","id":N}                              answered once everything before it is done
//   out: {"type":"ready","scripts":[..]}                   the document-start scripts of "main"
//        {"type":"response","id":N,"status":..,"headers":[[k,v],..],"body":<base64>}
//        {"type":"script","webview":..,"script":..}        a script evaluated in the page
//        {"type":"synced","id":N}
//
// Usage: bridge_page_harness [--platform=linux|windows]. End of input ends it.
//
// Besides the bridge's own commands, a stand-in extension answers commands of
// the "path" namespace (which the policy admits to local content and which no
// extension of the client owns), so that tests reach extension dispatch,
// raw answers, late answers and page channels:
//   join       answers its arguments (JSON) or its body (bytes)
//   dirname    answers the request headers whose names start with "x-"
//   extname    keeps its answer until "is_absolute" is called with the same "key"
//   is_absolute answers first, then releases the kept "extname" answer
//   resolve    streams {"sizes":[..]} JSON strings and {"bytes":[..]} byte blocks to
//              the page channel {"channel":"__CHANNEL__:<id>"}, then closes it
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "bridge/bridge_host.h"
#include "config/access_policy.h"
#include "config/app_config.h"
#include "platform/headless/headless_backend.h"
#include "shell/app.h"
#include "shell/page_channel.h"

namespace mirvel::bridge::harness {

namespace {

using shell::Json;

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Each group of three bytes becomes one 24-bit chunk and four characters. A short last group is
// filled up with zero bits, and '=' stands where no input byte contributed. The single byte 0x4D
// gives chunk 0x4D0000, whose sextets 19 and 16 are "TQ", so the result is "TQ==". Empty input
// gives an empty string.
std::string base64_encode(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::uint32_t chunk =
        (bytes[i] << 16) | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0) | (i + 2 < bytes.size() ? bytes[i + 2] : 0);
    out += kAlphabet[(chunk >> 18) & 63];
    out += kAlphabet[(chunk >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(chunk >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kAlphabet[chunk & 63] : '=';
  }
  return out;
}

// Collects six bits per character and hands out a byte as soon as eight are there. Characters
// outside the alphabet are skipped, so decoding cannot fail, and bits left over at the end are
// dropped. "TQ==" gives 19 and 16, which make the twelve bits 0x4D0; the top eight are the byte
// 0x4D and the last four are discarded.
std::vector<std::uint8_t> base64_decode(const std::string& text) {
  std::vector<std::uint8_t> out;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (char c : text) {
    const char* found = std::strchr(kAlphabet, c);
    // strchr also finds the terminating null of the alphabet, so a null character in the text
    // would count as index 64 without its own test.
    if (c == '=' || c == '\0' || !found) continue;
    // Bits already handed out stay in the buffer and move up until they fall off the top. At most
    // twelve bits are unread at a time, and the 0xFF mask below keeps the older ones out of the
    // result.
    buffer = (buffer << 6) | static_cast<std::uint32_t>(found - kAlphabet);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>((buffer >> bits) & 0xFF));
    }
  }
  return out;
}

// Held for the whole of one line, text and newline together, so that lines written from different
// threads cannot mix.
std::mutex output_mutex;

void emit_line(const Json& line) {
  std::lock_guard lock(output_mutex);
  // An indent of -1 keeps the object on one line, and newlines inside strings are escaped, which
  // the line protocol depends on. Invalid UTF-8 is replaced instead of making dump() throw.
  const std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  // Standard output is usually fully buffered when it is a pipe. Without the flush a test waiting
  // for this line could wait until the process ends.
  std::fflush(stdout);
}

// Forwards to the headless backend and reports every evaluated script at once.
class ReportingBackend final : public platform::Backend {
 public:
  // Public because the harness calls the headless backend directly to deliver requests, messages
  // and lost documents, and to look up the window.
  platform::HeadlessBackend inner;

  int run(platform::BackendCallbacks callbacks) override { return inner.run(std::move(callbacks)); }
  bool post(std::function<void()> task) override { return inner.post(std::move(task)); }
  bool on_loop_thread() const override { return inner.on_loop_thread(); }
  void quit(int code) override { inner.quit(code); }
  bool fill_random(std::span<std::uint8_t> out) override { return inner.fill_random(out); }
  Result<void> create_window(const platform::WindowSpec& definition) override {
    return inner.create_window(definition);
  }
  Result<void> show_window(const std::string& label) override { return inner.show_window(label); }
  Result<void> hide_window(const std::string& label) override { return inner.hide_window(label); }
  Result<void> unminimize_window(const std::string& label) override { return inner.unminimize_window(label); }
  Result<void> focus_window(const std::string& label) override { return inner.focus_window(label); }
  Result<void> evaluate_script(const std::string& webview_label, const std::string& script) override {
    auto done = inner.evaluate_script(webview_label, script);
    // Only a script that the inner backend accepted is reported. The line is written before the
    // caller gets its result, so scripts evaluated one after the other on a thread appear in that
    // order.
    if (done) emit_line({{"type", "script"}, {"webview", webview_label}, {"script", script}});
    return done;
  }
  Result<void> create_tray(const platform::TraySpec& definition) override { return inner.create_tray(definition); }
  void remove_trays() override { inner.remove_trays(); }
  Result<void> init_hotkeys(const platform::HotKeyOwner& owner) override { return inner.init_hotkeys(owner); }
  platform::HotKeyResult register_hotkey(const platform::HotKey& key) override { return inner.register_hotkey(key); }
  platform::HotKeyResult unregister_hotkey(const platform::HotKey& key) override {
    return inner.unregister_hotkey(key);
  }
  void show_notification(platform::NotificationPayload payload) override {
    inner.show_notification(std::move(payload));
  }
  Result<void> navigate(const std::string& webview_label, const std::string& url) override {
    return inner.navigate(webview_label, url);
  }
  platform::InstanceClaim claim_instance(const std::string& app_identifier,
                                         const platform::InstanceRequest& request) override {
    return inner.claim_instance(app_identifier, request);
  }
  void show_startup_error(const std::string& message) override { inner.show_startup_error(message); }
};

// Returning true claims a command, even when its answer comes later or is an error; false leaves
// it to the caller. Commands that read arguments are claimed only if args() gives some, while
// "join" and "dirname" work without them.
class PathStandIn final : public shell::Extension {
 public:
  std::string_view name() const override { return "path"; }

  bool handle_command(shell::AppHandle&, shell::Invocation& invocation) override {
    const Json* args = invocation.args();
    if (invocation.command == "join") {
      // The answer takes the same form as the request: a byte body returns as raw bytes, a JSON
      // body as JSON. This lets a test follow both encodings through the whole round trip.
      if (const auto* bytes = std::get_if<shell::Bytes>(&invocation.body)) {
        invocation.respond(shell::InvokeAnswer::ok_bytes(*bytes));
      } else {
        invocation.respond(shell::InvokeAnswer::ok(std::get<Json>(invocation.body)));
      }
      return true;
    }
    if (invocation.command == "dirname") {
      Json seen = Json::object();
      for (const auto& [name, value] : invocation.headers) {
        // The length test asks for at least one character after "x-", so a header named just "x-"
        // is left out. Names keep their spelling in the answer, and of two headers with the same
        // spelling the later value wins.
        if (name.size() > 2 && (name[0] == 'x' || name[0] == 'X') && name[1] == '-') seen[name] = value;
      }
      invocation.respond(shell::InvokeAnswer::ok(seen));
      return true;
    }
    if (invocation.command == "extname" && args) {
      // The responder is copied into the map, since the invocation ends with this call but the
      // answer is still owed. A second call with the same key takes the place of the first.
      kept_[args->value("key", "")] = invocation.respond;
      return true;
    }
    if (invocation.command == "is_absolute" && args) {
      // Answering this call before the kept one makes the answers arrive in the reverse order of
      // the calls. After "extname" with key "a", calling "is_absolute" with key "a" and value 1
      // answers 1 first, and then the older call gets "released a".
      invocation.respond(shell::InvokeAnswer::ok(args->value("value", Json())));
      const std::string key = args->value("key", "");
      // A key that nobody is waiting under releases nothing. The entry is erased once answered, so
      // the same responder is not called again by a repeated "is_absolute".
      if (auto kept = kept_.find(key); kept != kept_.end()) {
        kept->second(shell::InvokeAnswer::ok("released " + key));
        kept_.erase(kept);
      }
      return true;
    }
    if (invocation.command == "resolve" && args) {
      // A channel argument that cannot be opened turns into an error answer, and nothing is
      // streamed.
      auto channel = invocation.open_channel(args->value("channel", Json()));
      if (!channel) {
        invocation.respond(shell::InvokeAnswer::error_text(channel.error().message));
        return true;
      }
      // Each number becomes one message: [3, 0] sends "sss" and then the empty string. The strings
      // go out before any of the byte blocks.
      for (const auto& size : args->value("sizes", Json::array())) {
        (*channel)->send(Json(std::string(size.get<std::size_t>(), 's')));
      }
      for (const auto& size : args->value("bytes", Json::array())) {
        shell::Bytes block(size.get<std::size_t>());
        // Each byte holds its own position modulo 256, so a receiver can detect lost or reordered
        // data. A block of 300 bytes ends with 43.
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i);
        (*channel)->send_bytes(std::move(block));
      }
      (*channel)->close();
      // The answer follows the messages and the close, so the command completes only after
      // everything has been handed to the channel.
      invocation.respond(shell::InvokeAnswer::ok(nullptr));
      return true;
    }
    return false;
  }

 private:
  // Responders of "extname" calls by key. One that is still here when the program ends has never
  // been called.
  std::map<std::string, shell::InvokeResponder> kept_;
};

// Carries out one input object. The reader posts each call to the event loop, so this runs there
// and not on the reading thread. Absent fields take the defaults given here, such as "main" for
// the webview, and an unknown op does nothing.
void handle_line(ReportingBackend& backend, BridgeHost& bridge, shell::AppHandle& app, const Json& line) {
  const std::string op = line.value("op", "");
  if (op == "endpoint") {
    platform::EndpointRequest request;
    request.method = line.value("method", "POST");
    request.path = line.value("path", "/");
    for (const auto& header : line.value("headers", Json::array())) {
      request.headers.emplace_back(header.at(0).get<std::string>(), header.at(1).get<std::string>());
    }
    request.body = base64_decode(line.value("body", ""));
    request.webview_label = line.value("webview", "main");
    // Copied into the callback because the response may come after this function has returned and
    // the input line is gone. Keeping it as JSON returns a number or a string exactly as the test
    // sent it.
    const Json id = line.value("id", Json());
    backend.inner.deliver_endpoint_request(std::move(request), [id](platform::EndpointResponse response) {
      Json headers = Json::array();
      for (const auto& [name, value] : response.headers) headers.push_back({name, value});
      emit_line({{"type", "response"},
                 {"id", id},
                 {"status", response.status},
                 {"headers", headers},
                 {"body", base64_encode(response.body)}});
    });
  } else if (op == "post") {
    backend.inner.deliver_posted_message(line.value("webview", "main"), line.value("text", ""), line.value("url", ""));
  } else if (op == "lost") {
    backend.inner.deliver_document_lost(line.value("webview", "main"));
  } else if (op == "emit") {
    std::optional<EventTarget> target;
    // Without a "target" field the optional stays empty, which is passed on as an emission without
    // a target.
    if (line.contains("target")) target = parse_event_target(line["target"]).value();
    bridge.emit(app, line.value("event", ""), line.value("payload", Json()), target);
  } else if (op == "sync") {
    // Written when this task gets its turn on the loop, after the tasks posted before it. It does
    // not wait for an answer that "extname" is still keeping.
    emit_line({{"type", "synced"}, {"id", line.value("id", Json())}});
  }
}

// Builds the application, runs its loop and returns the loop's exit code, or 1 if building fails.
// Linux is the default platform, and arguments other than the Windows switch are ignored.
int run(int argc, char** argv) {
  PagePlatform platform = PagePlatform::linux_desktop();
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--platform=windows") platform = PagePlatform::windows_desktop();
  }

  ReportingBackend backend;
  auto builder = shell::Builder::create(backend);
  if (!builder) return 1;
  builder->add_extension(std::make_unique<PathStandIn>());
  auto owned_bridge = std::make_unique<BridgeHost>(platform);
  // The reference is taken before ownership moves to the builder. Moving the unique_ptr leaves the
  // object where it is, so the reference can be used for emissions while the application owns the
  // bridge.
  BridgeHost& bridge = *owned_bridge;
  builder->page_bridge(std::move(owned_bridge));

  // Declared outside the setup callback so that the thread can be joined after the loop has ended.
  std::thread reader;
  builder->setup([&](shell::AppHandle& app) -> Result<void> {
    // Sent before the reader starts, so "ready" is written before any input is handled.
    emit_line({{"type", "ready"}, {"scripts", backend.inner.window("main")->definition.document_start_scripts}});
    reader = std::thread([&backend, &bridge, &app] {
      std::string text;
      // This thread only reads and parses; the work itself is posted to the loop. Blank lines and
      // lines that are not valid JSON are skipped without an answer, as parse() is told not to
      // throw.
      while (std::getline(std::cin, text)) {
        if (text.empty()) continue;
        Json line = Json::parse(text, nullptr, false);
        if (line.is_discarded()) continue;
        // The parsed object moves into the task, which may run after this thread has gone on to
        // the next line.
        backend.post([&backend, &bridge, &app, line = std::move(line)] { handle_line(backend, bridge, app, line); });
      }
      app.exit(0);
    });
    return {};
  });

  auto context = std::make_shared<shell::AppContext>();
  context->config = config::create_app_config("https://app.mirvel.io/", "io.mirvel.app").value();
  context->package_info = config::create_package_info().value();
  context->access_policy = policy::create_access_policy().value();
  context->default_window_icon = Image::from_owned({0, 0, 0, 255}, 1, 1);
  auto app = builder->build(context);
  if (!app) return 1;
  const int code = (*app)->run();
  // The thread is not joinable if setup never started it. Otherwise this waits until the reader
  // has seen the end of its input, because the thread uses the backend, the bridge and the handle
  // by reference.
  if (reader.joinable()) reader.join();
  return code;
}

}  // namespace

}  // namespace mirvel::bridge::harness

int main(int argc, char** argv) { return mirvel::bridge::harness::run(argc, argv); }
