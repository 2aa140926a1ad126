/*
 * Two threads meet here: run() keeps the backend's loop on the calling thread, and the ready
 * callback starts a worker for the test's steps. Backend callbacks turn events into text lines
 * through record(), which wakes steps blocked in next() or seen(). One mutex guards the lines and
 * the reading position. The free functions build the default endpoint answer and the window to
 * open, and pick shortcut events out of the recorded lines.
 */
#include "backend_harness.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "config/access_policy.h"
#include "platform/gtk/gtk_backend.h"

namespace mirvel::platform::gtk::testing {

namespace {

// Quotes and backslashes are escaped, but control characters become spaces, so a name with a line
// break reads back changed. Without the cast to unsigned char, UTF-8 bytes from 0x80 up would be
// negative where char is signed, and would be blanked as well.
std::string json_text(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
  }
  return out + "\"";
}

}  // namespace

BackendHarness::BackendHarness() : backend_(create_backend()) {
  endpoint = [](EndpointRequest request, EndpointResponder respond) { respond(describe_request(request)); };
}

BackendHarness::BackendHarness(const BackendTuning& tuning) : backend_(std::make_unique<GtkBackend>(tuning)) {
  endpoint = [](EndpointRequest request, EndpointResponder respond) { respond(describe_request(request)); };
}

void BackendHarness::record(std::string line) {
  // MIRVEL_GTK_TEST_TRACE=1 shows what a hanging test was waiting on.
  static const bool trace = std::getenv("MIRVEL_GTK_TEST_TRACE") != nullptr;
  if (trace) std::fprintf(stderr, "[harness] %s\n", line.c_str());
  {
    // The lock ends with this block, before the notification, so a woken waiter does not run
    // straight into a mutex that is still held.
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
  }
  // Waiters may be looking for different prefixes, so all are woken and each checks for itself.
  changed_.notify_all();
}

// Lines passed over are used up. With "ready", "menu a", "hotkey 1 ..." recorded, next("hotkey")
// returns the third, and a later next("menu") waits for a new menu line. Use seen() where the
// order is not fixed.
std::string BackendHarness::next(const std::string& prefix) {
  std::unique_lock lock(mutex_);
  for (;;) {
    for (; cursor_ < lines_.size(); ++cursor_) {
      if (lines_[cursor_].rfind(prefix, 0) == 0) return lines_[cursor_++];
    }
    // No predicate is needed, because the outer loop scans again after every wakeup. The mutex is
    // held from the scan until the wait begins, so a line cannot slip in unnoticed between them.
    changed_.wait(lock);
  }
}

std::string BackendHarness::seen(const std::string& prefix) {
  std::unique_lock lock(mutex_);
  for (;;) {
    // The scan starts at the first line each time, so this also finds lines that next() has
    // already returned.
    for (const auto& line : lines_)
      if (line.rfind(prefix, 0) == 0) return line;
    changed_.wait(lock);
  }
}

std::vector<std::string> BackendHarness::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

BackendCallbacks BackendHarness::callbacks() {
  BackendCallbacks callbacks;
  callbacks.window_event = [this](const std::string& label, WindowEvent& event) {
    // The line is recorded before the veto below, so a step woken by it may run before the window
    // is hidden.
    record("window " + label + " " + window_event_kind_name(event.kind));
    if (event.kind == WindowEventKind::CloseRequested && veto_close) {
      (void)backend_->hide_window(label);
      event.veto();
    }
  };
  callbacks.menu_selection = [this](const std::string& id) { record("menu " + id); };
  callbacks.hotkey = [this](std::uint32_t id, KeyState state) {
    // The thread is part of the line. pressed() and released() expect "on-loop", so an event
    // delivered on another thread does not match them.
    record("hotkey " + std::to_string(id) + (state == KeyState::Pressed ? " Pressed" : " Released") +
           (backend_->on_loop_thread() ? " on-loop" : " off-loop"));
  };
  callbacks.endpoint_request = [this](EndpointRequest request, EndpointResponder respond) {
    // This must come before the request is moved into the endpoint on the next line.
    record("endpoint " + request.method + " " + request.path);
    endpoint(std::move(request), std::move(respond));
  };
  callbacks.posted_message = [this](const std::string& label, std::string text, std::string url) {
    record("posted " + label + " " + text + " @" + url);
  };
  callbacks.document_lost = [this](const std::string& label) { record("document-lost " + label); };
  callbacks.activation = [this](const InstanceRequest& request) -> Result<void> {
    // A missing link is written as "-", so a background start without one reads "activation -
    // background".
    record("activation " + request.link.value_or("-") + (request.background ? " background" : ""));
    return answer_activation ? answer_activation(request) : Result<void>{};
  };
  return callbacks;
}

int BackendHarness::run(const std::function<void(BackendHarness&)>& steps) {
  std::thread worker;
  auto callbacks_for_run = callbacks();
  // The worker starts only here, so the steps can post to the loop and wait for it from their
  // first line. Capturing worker and steps by reference works because run() joins the thread
  // before it returns.
  callbacks_for_run.ready = [this, &worker, &steps] {
    record("ready");
    worker = std::thread([this, &steps] {
      steps(*this);
      backend_->post([this] { backend_->quit(0); });
    });
  };
  int code = backend_->run(std::move(callbacks_for_run));
  // The worker was never started if the loop ended before it was ready. Otherwise the steps may
  // still be running after an early quit, and destroying a joinable thread would end the process.
  if (worker.joinable()) worker.join();
  return code;
}

std::uint32_t adler32(const std::vector<std::uint8_t>& bytes) {
  std::uint32_t a = 1, b = 0;
  for (auto byte : bytes) {
    // Reducing after each byte keeps both sums below 65536, so they fit the two halves of the
    // result. The single byte 97 gives a = 98 and b = 98, hence 0x00620062; no bytes give 1.
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  return (b << 16) | a;
}

EndpointResponse describe_request(const EndpointRequest& request) {
  std::string origin;
  std::string names;
  for (const auto& [name, value] : request.headers) {
    if (name == "Origin") origin = value;
    names += (names.empty() ? "" : ",") + json_text(name);
  }
  std::ostringstream json;
  json << "{\"method\":" << json_text(request.method) << ",\"path\":" << json_text(request.path)
       << ",\"label\":" << json_text(request.webview_label) << ",\"origin\":" << json_text(origin) << ",\"headers\":["
       << names << "],\"bodyBytes\":" << request.body.size() << ",\"adler\":" << adler32(request.body) << "}";
  std::string text = json.str();
  // The page comes from another origin than the endpoint, so its script can read the answer only
  // with the allow header, and Bridge-Response only because it is exposed by name.
  return EndpointResponse{200,
                          {{"Content-Type", "application/json"},
                           {"Access-Control-Allow-Origin", "*"},
                           {"Access-Control-Expose-Headers", "Bridge-Response"},
                           {"Bridge-Response", "ok"}},
                          std::vector<std::uint8_t>(text.begin(), text.end())};
}

WindowSpec client_window_spec(const std::string& start_url, std::vector<std::string> scripts) {
  WindowSpec definition;
  definition.label = "main";
  definition.title = "MIRVEL";
  definition.start_url = start_url;
  definition.inner_width = 1280;
  definition.inner_height = 800;
  definition.min_width = 900;
  definition.min_height = 600;
  definition.profile_name = "io.mirvel.test";
  // As the shell gives them.
  definition.local_host_names = {std::string(policy::kLocalHostName), std::string(policy::kEndpointHostName)};
  std::vector<std::uint8_t> pixels(16 * 16 * 4, 0xff);
  definition.icon = Image::from_owned(std::move(pixels), 16, 16);
  definition.document_start_scripts = std::move(scripts);
  return definition;
}

std::string pressed(const HotKey& key) { return "hotkey " + std::to_string(key.id) + " Pressed on-loop"; }
std::string released(const HotKey& key) { return "hotkey " + std::to_string(key.id) + " Released on-loop"; }

// For the recorded lines S down, S up, A down, A up, S down, S up, the walk from the end skips two
// sentinel lines, collects A up and A down, and stops at the third sentinel line. Inserting at the
// front restores the order: A down, A up. Without an earlier sentinel the walk goes back to the
// first line.
std::vector<std::string> hotkey_events_before_sentinel(const std::vector<std::string>& lines, const HotKey& sentinel) {
  std::vector<std::string> events;
  const std::string sentinel_prefix = "hotkey " + std::to_string(sentinel.id);
  // Back from the end: this sentinel's press and release, then the events
  // in between, up to the previous sentinel.
  int sentinel_lines_seen = 0;
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
    if (line->rfind(sentinel_prefix, 0) == 0) {
      if (++sentinel_lines_seen > 2) break;
      continue;
    }
    if (line->rfind("hotkey ", 0) == 0) events.insert(events.begin(), *line);
  }
  return events;
}

void eventually(const std::function<bool()>& check) {
  while (!check()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

}  // namespace mirvel::platform::gtk::testing
