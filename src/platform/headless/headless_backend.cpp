/*
 * Keeps windows, trays, hot keys and the log of requests in memory behind one mutex. run() stores
 * the callbacks, calls ready, then takes tasks from the queue that post() fills, until quit() sets
 * the flag it watches. The mutex is not recursive, so tasks and callbacks run with it released,
 * which lets them call back into the backend. record() takes the same mutex, so methods call it
 * before they lock. The deliver functions read the callbacks without locking, so they belong on
 * the loop thread, after run() has stored them.
 */
#include "platform/headless/headless_backend.h"

#include <random>

namespace mirvel::platform {

HeadlessBackend::HeadlessBackend() = default;

// Takes the mutex itself; calling it with the mutex already held would deadlock.
void HeadlessBackend::record(std::string entry) {
  std::lock_guard lock(mutex_);
  requests_.push_back(std::move(entry));
}

int HeadlessBackend::run(BackendCallbacks callbacks) {
  {
    std::lock_guard lock(mutex_);
    loop_thread_ = std::this_thread::get_id();
    callbacks_ = std::move(callbacks);
  }
  // Runs before the first task, including tasks posted before run() was called, and outside the
  // lock so that it can create windows or post.
  if (callbacks_.ready) callbacks_.ready();
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      if (quitting_) break;
      // The predicate is tested before sleeping, so a task posted or a quit requested while the
      // previous task ran is not missed.
      wake_.wait(lock, [this] { return quitting_ || !tasks_.empty(); });
      // Quitting wins over queued work: tasks still waiting at this point are dropped, not run.
      if (quitting_) break;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // Called with the mutex released, because a task commonly posts, quits or changes a window,
    // and each of those locks.
    task();
  }
  std::lock_guard lock(mutex_);
  // From here post() returns false, so a caller learns that its task will not run instead of
  // queueing it for a loop that has ended.
  accepting_ = false;
  tasks_.clear();
  // A default thread id matches no running thread, so on_loop_thread() is false for everyone once
  // the loop is over.
  loop_thread_ = {};
  return exit_code_;
}

// Callable from any thread, and before run(): such tasks wait in the queue until the loop starts.
// False means the task was not queued.
bool HeadlessBackend::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (!accepting_ || quitting_) return false;
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
  return true;
}

bool HeadlessBackend::on_loop_thread() const {
  std::lock_guard lock(mutex_);
  return loop_thread_ == std::this_thread::get_id();
}

// The first call decides. After quit(3) and then quit(0), run() returns 3 and the log holds only
// "quit 3".
void HeadlessBackend::quit(int code) {
  {
    std::lock_guard lock(mutex_);
    if (quitting_) return;
    quitting_ = true;
    exit_code_ = code;
  }
  // The scope above has to end first, since record() locks again.
  record("quit " + std::to_string(code));
  wake_.notify_one();
}

// A forced failure leaves the buffer untouched. Otherwise each byte is the low eight bits of one
// draw from the device.
bool HeadlessBackend::fill_random(std::span<std::uint8_t> out) {
  if (random_fails_) return false;
  std::random_device device;
  for (auto& byte : out) byte = static_cast<std::uint8_t>(device());
  return true;
}

// The request is logged before the forced failure is looked at, so a refused attempt still shows
// up in requests(). A label that already exists gets its state replaced.
Result<void> HeadlessBackend::create_window(const WindowSpec& definition) {
  record("window.create " + definition.label);
  if (window_failure_) return make_error(*window_failure_);
  std::lock_guard lock(mutex_);
  windows_[definition.label] = HeadlessWindowState{definition, definition.visible, false};
  // A window created hidden does not become active, even when its definition asks for focus.
  if (definition.visible && definition.focused) active_ = definition.label;
  return {};
}

// Changes visibility only. The window stays minimized if it was, and becomes active only through
// focus_window().
Result<void> HeadlessBackend::show_window(const std::string& label) {
  record("window.show " + label);
  std::lock_guard lock(mutex_);
  auto found = windows_.find(label);
  if (found == windows_.end()) return make_error("no window " + label);
  found->second.visible = true;
  return {};
}

Result<void> HeadlessBackend::hide_window(const std::string& label) {
  record("window.hide " + label);
  std::lock_guard lock(mutex_);
  auto found = windows_.find(label);
  if (found == windows_.end()) return make_error("no window " + label);
  found->second.visible = false;
  // No other window takes over; there is no active window until one is focused or created with
  // focus.
  if (active_ == label) active_.reset();
  return {};
}

Result<void> HeadlessBackend::unminimize_window(const std::string& label) {
  record("window.unminimize " + label);
  std::lock_guard lock(mutex_);
  auto found = windows_.find(label);
  if (found == windows_.end()) return make_error("no window " + label);
  found->second.minimized = false;
  return {};
}

Result<void> HeadlessBackend::focus_window(const std::string& label) {
  record("window.focus " + label);
  std::lock_guard lock(mutex_);
  auto found = windows_.find(label);
  if (found == windows_.end()) return make_error("no window " + label);
  // Focus only takes a window that can be seen.
  if (found->second.visible && !found->second.minimized) active_ = label;
  return {};
}

// Leaves no entry in requests(); accepted scripts are read through evaluated_scripts(). A web view
// is looked up by its window's label.
Result<void> HeadlessBackend::evaluate_script(const std::string& webview_label, const std::string& script) {
  std::lock_guard lock(mutex_);
  if (!windows_.contains(webview_label)) return make_error("no web view " + webview_label);
  scripts_.emplace_back(webview_label, script);
  return {};
}

Result<void> HeadlessBackend::create_tray(const TraySpec& definition) {
  record("tray.create");
  if (tray_failure_) return make_error(*tray_failure_);
  std::lock_guard lock(mutex_);
  TraySpec kept = definition;
  // Only trays without an id advance the counter, and remove_trays() does not reset it. Two
  // unnamed trays become "headless-1" and "headless-2", and one created after a removal becomes
  // "headless-3".
  if (kept.id.empty()) kept.id = "headless-" + std::to_string(++trays_created_);
  trays_.push_back(std::move(kept));
  return {};
}

void HeadlessBackend::remove_trays() {
  record("tray.remove_all");
  std::lock_guard lock(mutex_);
  trays_.clear();
}

// A forced failure leaves hotkeys_ready_ unset, so every later register_hotkey() fails as well.
Result<void> HeadlessBackend::init_hotkeys(const HotKeyOwner& owner) {
  record("hotkey.init");
  if (hotkey_facility_failure_) return make_error(*hotkey_facility_failure_);
  std::lock_guard lock(mutex_);
  hotkeys_ready_ = true;
  hotkey_owner_ = owner;
  return {};
}

HotKeyOwner HeadlessBackend::hotkey_owner() const {
  std::lock_guard lock(mutex_);
  return hotkey_owner_;
}

void HeadlessBackend::occupy_hotkey(std::uint32_t modifiers, std::string key_code) {
  std::lock_guard lock(mutex_);
  occupied_.emplace(modifiers, std::move(key_code));
}

HotKeyResult HeadlessBackend::register_hotkey(const HotKey& key) {
  record("hotkey.register " + std::to_string(key.id));
  std::lock_guard lock(mutex_);
  if (!hotkeys_ready_) return {HotKeyStatus::Failed, "the shortcut facility is not set up"};
  if (hotkey_failure_) return {HotKeyStatus::Failed, *hotkey_failure_};
  // Two different kinds of conflict: a combination held by another program is matched by modifiers
  // and key code, one of our own by id alone.
  if (occupied_.contains({key.modifiers, key.key_code}) || hotkeys_.contains(key.id))
    return {HotKeyStatus::AlreadyRegistered, {}};
  hotkeys_[key.id] = key;
  return {};
}

HotKeyResult HeadlessBackend::unregister_hotkey(const HotKey& key) {
  record("hotkey.unregister " + std::to_string(key.id));
  std::lock_guard lock(mutex_);
  // Only the id counts here. Unregistering the same key twice fails the second time, because
  // erase() then removes nothing.
  if (hotkeys_.erase(key.id) == 0) return {HotKeyStatus::Failed, "the hot key is not registered"};
  return {};
}

void HeadlessBackend::show_notification(NotificationPayload payload) {
  record("notification");
  std::lock_guard lock(mutex_);
  notifications_.push_back(std::move(payload));
}

// The log entry names only the web view and is written even when the label is unknown; the address
// goes to navigations(), for accepted calls only.
Result<void> HeadlessBackend::navigate(const std::string& webview_label, const std::string& url) {
  record("window.navigate " + webview_label);
  std::lock_guard lock(mutex_);
  if (!windows_.contains(webview_label)) return make_error("no web view " + webview_label);
  navigations_.emplace_back(webview_label, url);
  return {};
}

// Answers with whatever answer_instance_claim() stored and keeps only the latest request.
InstanceClaim HeadlessBackend::claim_instance(const std::string& /*app_identifier*/, const InstanceRequest& request) {
  record("instance.claim");
  std::lock_guard lock(mutex_);
  claimed_with_ = request;
  return instance_claim_;
}

void HeadlessBackend::show_startup_error(const std::string& message) {
  std::lock_guard lock(mutex_);
  startup_errors_.push_back(message);
}

// The handler gets the event by reference and can veto it there. Without a veto the window is
// forgotten, so window() then returns nullopt and later calls on the label fail.
bool HeadlessBackend::deliver_close_request(const std::string& label) {
  WindowEvent event{WindowEventKind::CloseRequested};
  if (callbacks_.window_event) callbacks_.window_event(label, event);
  if (!event.vetoed) {
    record("window.destroyed " + label);
    std::lock_guard lock(mutex_);
    windows_.erase(label);
    if (active_ == label) active_.reset();
  }
  return event.vetoed;
}

// The state changes before the event goes out, so a handler that asks sees the window minimized
// and no longer active. An unknown label produces no event.
void HeadlessBackend::deliver_minimize(const std::string& label) {
  {
    std::lock_guard lock(mutex_);
    auto found = windows_.find(label);
    if (found == windows_.end()) return;
    found->second.minimized = true;
    if (active_ == label) active_.reset();
  }
  // The lock is released by now, so the handler may hide or restore the window.
  WindowEvent event{WindowEventKind::Minimized};
  if (callbacks_.window_event) callbacks_.window_event(label, event);
}

WindowEvent HeadlessBackend::deliver_window_event(const std::string& label, WindowEvent event) {
  if (callbacks_.window_event) callbacks_.window_event(label, event);
  return event;
}

void HeadlessBackend::deliver_menu_selection(const std::string& item_id) {
  if (callbacks_.menu_selection) callbacks_.menu_selection(item_id);
}

void HeadlessBackend::deliver_hotkey(std::uint32_t id, KeyState state) {
  if (callbacks_.hotkey) callbacks_.hotkey(id, state);
}

void HeadlessBackend::deliver_endpoint_request(EndpointRequest request, EndpointResponder respond) {
  if (callbacks_.endpoint_request) callbacks_.endpoint_request(std::move(request), std::move(respond));
}

void HeadlessBackend::deliver_posted_message(const std::string& label, std::string text, std::string document_url) {
  if (callbacks_.posted_message) callbacks_.posted_message(label, std::move(text), std::move(document_url));
}

void HeadlessBackend::deliver_document_lost(const std::string& label) {
  if (callbacks_.document_lost) callbacks_.document_lost(label);
}

// Like the other readers, returns a copy, so a test can inspect it while the loop thread keeps
// adding entries.
std::vector<std::string> HeadlessBackend::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::optional<HeadlessWindowState> HeadlessBackend::window(const std::string& label) const {
  std::lock_guard lock(mutex_);
  auto found = windows_.find(label);
  if (found == windows_.end()) return std::nullopt;
  return found->second;
}

std::optional<std::string> HeadlessBackend::active_window() const {
  std::lock_guard lock(mutex_);
  return active_;
}

std::vector<TraySpec> HeadlessBackend::trays() const {
  std::lock_guard lock(mutex_);
  return trays_;
}

std::set<std::uint32_t> HeadlessBackend::registered_hotkeys() const {
  std::lock_guard lock(mutex_);
  std::set<std::uint32_t> ids;
  for (const auto& [id, key] : hotkeys_) ids.insert(id);
  return ids;
}

std::vector<std::pair<std::string, std::string>> HeadlessBackend::evaluated_scripts() const {
  std::lock_guard lock(mutex_);
  return scripts_;
}

std::vector<NotificationPayload> HeadlessBackend::notifications() const {
  std::lock_guard lock(mutex_);
  return notifications_;
}

// Passes the handler's own error back to the test.
Result<void> HeadlessBackend::deliver_activation(const InstanceRequest& request) {
  if (callbacks_.activation) return callbacks_.activation(request);
  return {};
}

std::vector<std::pair<std::string, std::string>> HeadlessBackend::navigations() const {
  std::lock_guard lock(mutex_);
  return navigations_;
}

std::optional<InstanceRequest> HeadlessBackend::claimed_with() const {
  std::lock_guard lock(mutex_);
  return claimed_with_;
}

std::vector<std::string> HeadlessBackend::startup_errors() const {
  std::lock_guard lock(mutex_);
  return startup_errors_;
}

}  // namespace mirvel::platform
