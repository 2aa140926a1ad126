// Drives the GTK backend without the rest of the client, for trying each
// facility by hand or from a script under Xvfb.
//
//   mirvel_gtk_probe <start-url> [profile-name]
//
// Prints one line per event on standard output. Reads commands from standard
// input (each posted to the loop from the reading thread):
//   eval <script> | show | hide | unminimize | focus | present
//   register <modifiers> <code> | unregister <modifiers> <code> | quit <code>
// The window behaves like the client's: closing hides it, a shortcut press
// shows, restores and focuses it. Endpoint requests are answered with a JSON
// description of what arrived; the path "/later" is answered from another
// thread a moment later, "/never" not at all.
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "platform/backend.h"

using namespace mirvel::platform;

namespace {

// Standard output is fully buffered when it goes to a pipe, so each line is flushed at once for a
// script that waits on it. The flush also matters at the end, since std::_Exit need not write out
// buffered text.
void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// Quotes and backslashes gain a backslash, while each control character turns into a single space,
// so the text cannot be restored exactly but stays on one line. Bytes from 0x80 up pass unchanged,
// which keeps UTF-8 intact.
std::string json_escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    // Without the cast, a platform with signed char would see UTF-8 bytes as negative and blank
    // them out.
    if (static_cast<unsigned char>(c) < 0x20) {
      out += ' ';
      continue;
    }
    out += c;
  }
  return out;
}

// The modifiers fill the bits from 16 up and the low byte comes from the hash of the code. The
// same pair gives the same id throughout one run, so unregister rebuilds the id that register
// used, but std::hash does not promise the same value in another run.
std::uint32_t hotkey_id(std::uint32_t modifiers, const std::string& code) {
  return (modifiers << 16) | static_cast<std::uint32_t>(std::hash<std::string>{}(code) & 0xff);
}

// Header names are compared exactly as written here. A header that is absent leaves an empty
// string, and when one occurs twice the last value is kept.
EndpointResponse describe_request(const EndpointRequest& request) {
  std::string origin;
  std::string content_type;
  for (const auto& [name, value] : request.headers) {
    if (name == "Origin") origin = value;
    if (name == "Content-Type") content_type = value;
  }
  // Adler-32, easy to compute on the page side too.
  std::uint32_t a = 1, b = 0;
  // An empty body leaves the checksum at 1. The single byte 97 makes both sums 98, which gives 98
  // * 65536 + 98 = 6422626.
  for (auto byte : request.body) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  std::uint32_t checksum = (b << 16) | a;
  std::string json = "{\"method\":\"" + request.method + "\",\"path\":\"" + json_escape(request.path) +
                     "\",\"label\":\"" + request.webview_label + "\",\"origin\":\"" + json_escape(origin) +
                     "\",\"contentType\":\"" + json_escape(content_type) +
                     "\",\"headers\":" + std::to_string(request.headers.size()) +
                     ",\"bodyBytes\":" + std::to_string(request.body.size()) +
                     ",\"checksum\":" + std::to_string(checksum) + "}";
  // A page from another origin can read the answer because of the allow header, and its script
  // sees Bridge-Response only because that name is exposed.
  return EndpointResponse{200,
                          {{"Content-Type", "application/json"},
                           {"Access-Control-Allow-Origin", "*"},
                           {"Access-Control-Expose-Headers", "Bridge-Response"},
                           {"Bridge-Response", "ok"}},
                          std::vector<std::uint8_t>(json.begin(), json.end())};
}

// Runs on the loop thread, since the reader thread in main() posts each line instead of calling
// this itself. The first word picks the command and an empty line prints nothing.
void run_command(Backend& backend, const std::string& line) {
  std::istringstream words(line);
  std::string verb;
  words >> verb;
  auto report = [&](const mirvel::Result<void>& result) {
    say("command " + verb + (result ? " ok" : " failed: " + result.error().message));
  };
  if (verb == "eval") {
    std::string script;
    // Skips the blanks after the verb and takes the rest of the line, so the script keeps its
    // inner spaces but cannot span lines.
    std::getline(words >> std::ws, script);
    report(backend.evaluate_script("main", script));
  } else if (verb == "show") {
    report(backend.show_window("main"));
  } else if (verb == "hide") {
    report(backend.hide_window("main"));
  } else if (verb == "unminimize") {
    report(backend.unminimize_window("main"));
  } else if (verb == "focus") {
    report(backend.focus_window("main"));
  } else if (verb == "present") {
    (void)backend.show_window("main");
    (void)backend.unminimize_window("main");
    // Only the outcome of focusing is reported for "present"; the results of the two steps before
    // it are dropped.
    report(backend.focus_window("main"));
  } else if (verb == "register" || verb == "unregister") {
    // Modifiers are read as hexadecimal, with or without a 0x prefix. If they do not parse, the
    // value is 0 and the code stays empty, because the failed stream reads nothing more.
    std::uint32_t modifiers = 0;
    std::string code;
    words >> std::hex >> modifiers >> code;
    HotKey key{hotkey_id(modifiers, code), modifiers, code};
    auto result = verb == "register" ? backend.register_hotkey(key) : backend.unregister_hotkey(key);
    const char* status = result.status == HotKeyStatus::Ok                  ? "ok"
                         : result.status == HotKeyStatus::AlreadyRegistered ? "already-registered"
                                                                             : "failed";
    // The id is printed so that a script can match later "hotkey <id> Pressed" lines to this
    // registration.
    say("command " + verb + " " + code + " " + status + " " + result.system_error + " id=" + std::to_string(key.id));
  } else if (verb == "quit") {
    // A missing number leaves 0, so a bare "quit" ends with success.
    int code = 0;
    words >> code;
    backend.quit(code);
  } else if (!verb.empty()) {
    say("command unknown: " + verb);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <start-url> [profile-name]\n", argv[0]);
    return 2;
  }
  auto backend = create_backend();
  // This one name identifies the shortcut owner and also selects the web profile of the window.
  std::string profile = argc > 2 ? argv[2] : "io.mirvel.probe";

  // Has to succeed before the ready callback runs, because register_hotkey() answers Failed until
  // the facility is set up.
  if (auto facility = backend->init_hotkeys(HotKeyOwner{profile, "MIRVEL probe"}); !facility) {
    std::fprintf(stderr, "error while running MIRVEL: %s\n", facility.error().message.c_str());
    return 101;
  }

  std::array<std::uint8_t, 16> random{};
  say(std::string("random ") + (backend->fill_random(random) ? "ok" : "failed"));

  BackendCallbacks callbacks;
  // The callbacks capture locals of main() by reference. That holds because run() blocks in this
  // frame and the backend is reset before the frame ends.
  callbacks.ready = [&] {
    say(std::string("ready on-loop-thread=") + (backend->on_loop_thread() ? "yes" : "no"));
    WindowSpec definition;
    definition.label = "main";
    definition.title = "MIRVEL";
    definition.start_url = argv[1];
    definition.inner_width = 1280;
    definition.inner_height = 800;
    definition.min_width = 900;
    definition.min_height = 600;
    definition.profile_name = profile;
    // Four bytes for each of 32 x 32 pixels, 4096 in all, filled with one repeated value so the
    // icon is a flat colour.
    std::vector<std::uint8_t> pixels(32 * 32 * 4);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
      pixels[i] = 0x20;
      pixels[i + 1] = 0x60;
      pixels[i + 2] = 0xd0;
      pixels[i + 3] = 0xff;
    }
    definition.icon = mirvel::Image::from_owned(std::move(pixels), 32, 32);
    // Counts its own runs in a page global, so an eval command can check that the script ran and
    // whether it ran more than once in a document.
    definition.document_start_scripts.push_back("window.probeScriptRan = (window.probeScriptRan || 0) + 1;");
    auto created = backend->create_window(definition);
    say(std::string("window ") + (created ? "created" : "failed: " + created.error().message));
    // Uses a fixed id rather than hotkey_id(), so its events print as "hotkey 34078756".
    HotKey shortcut{0x2080024, kModControl | kModShift, "KeyR"};
    auto registered = backend->register_hotkey(shortcut);
    say("hotkey register " + std::to_string(static_cast<int>(registered.status)) + " " + registered.system_error);
    // A combination held elsewhere ends the probe: quit() makes run() return 101, which becomes
    // the exit status. Other failures are only printed.
    if (registered.status == HotKeyStatus::AlreadyRegistered) {
      std::fprintf(stderr, "HotKey already registered: control+shift+KeyR\n");
      backend->quit(101);
    }
  };
  callbacks.window_event = [&](const std::string& label, WindowEvent& event) {
    say("window-event " + label + " " + window_event_kind_name(event.kind));
    // The veto keeps the window alive, so a later "show" or shortcut press still finds it under
    // its label.
    if (event.kind == WindowEventKind::CloseRequested) {
      (void)backend->hide_window(label);
      event.veto();
    }
  };
  callbacks.hotkey = [&](std::uint32_t id, KeyState state) {
    say("hotkey " + std::to_string(id) + (state == KeyState::Pressed ? " Pressed" : " Released"));
    // Acts on the press alone; a release is printed and changes nothing.
    if (state == KeyState::Pressed) {
      (void)backend->show_window("main");
      (void)backend->unminimize_window("main");
      (void)backend->focus_window("main");
    }
  };
  callbacks.menu_selection = [&](const std::string& id) { say("menu " + id); };
  callbacks.endpoint_request = [&](EndpointRequest request, EndpointResponder respond) {
    say("endpoint " + request.method + " " + request.path + " label=" + request.webview_label +
        " body=" + std::to_string(request.body.size()));
    // Returns without calling the responder, which leaves the page's request unanswered.
    if (request.path == "/never") return;
    if (request.path == "/later") {
      // The request and responder are moved into the thread because this callback returns long
      // before the 200 ms are over. The line above has already printed the request's fields, which
      // are gone after the move.
      std::thread([request = std::move(request), respond = std::move(respond)] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        respond(describe_request(request));
      }).detach();
      return;
    }
    respond(describe_request(request));
  };
  callbacks.posted_message = [&](const std::string& label, std::string text, std::string url) {
    say("posted " + label + " url=" + url + " text=" + text);
  };
  callbacks.document_lost = [&](const std::string& label) { say("document-lost " + label); };

  // Reading blocks, so it has a thread of its own, detached because nothing could wake it for a
  // join.
  std::thread([&backend] {
    std::string line;
    // End of input stops only this thread; the window and the loop carry on until something calls
    // quit().
    while (std::getline(std::cin, line)) {
      Backend* target = backend.get();
      // The line is copied into the task, since the next read overwrites it before the loop may
      // have run the command. A refused post means that no more commands can be taken, so reading
      // ends.
      if (!backend->post([target, line] { run_command(*target, line); })) break;
    }
  }).detach();

  // Blocks until quit(), then returns its code; a failed start returns at once with a code of its
  // own.
  int code = backend->run(std::move(callbacks));
  say("exit " + std::to_string(code));
  // The reader thread may still wait on standard input: end without
  // unwinding past it once the backend has cleaned up.
  backend.reset();
  std::_Exit(code);
}
