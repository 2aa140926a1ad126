/*
 * Turns system hot keys into press and release reports. The window made by create belongs to the
 * calling thread, whose message loop brings in WM_HOTKEY; keys must be registered and unregistered
 * on that same thread. on_hotkey looks up the main key by id, reports the press and starts a
 * watcher thread that reports the release. deliver_ is therefore called from several threads and
 * has to cope with that.
 */
#include "platform/win32/hotkeys.h"

#include <atomic>
#include <chrono>
#include <string>

#include "platform/win32/system_error.h"
#include "platform/win32/virtual_keys.h"

namespace mirvel::platform::win32 {

namespace {

constexpr wchar_t kClassName[] = L"MIRVEL hot keys";
constexpr auto kReleasePoll = std::chrono::milliseconds(50);

// Control and Shift together give 0x4006: no-repeat 0x4000, control 2, shift 4.
UINT system_modifiers(std::uint32_t modifiers) {
  // Holding the keys down gives one press, not a stream of them.
  UINT flags = MOD_NOREPEAT;
  if ((modifiers & kModAlt) != 0) flags |= MOD_ALT;
  if ((modifiers & kModControl) != 0) flags |= MOD_CONTROL;
  if ((modifiers & kModShift) != 0) flags |= MOD_SHIFT;
  if ((modifiers & kModSuper) != 0) flags |= MOD_WIN;
  return flags;
}

// Down now, or pressed since the last question.
bool key_down(std::uint8_t virtual_key) { return (GetAsyncKeyState(virtual_key) & 0x8001) != 0; }

}  // namespace

Result<std::unique_ptr<HotKeys>> HotKeys::create(Deliver deliver) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = &HotKeys::window_proc;
  window_class.hInstance = instance;
  window_class.lpszClassName = kClassName;
  // The class outlives a HotKeys object, so a later create finds it registered and carries on. The
  // instance is tied to the window, not to the class.
  if (RegisterClassExW(&window_class) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return make_error("unable to register the hot-key window class: " + system_error_text(GetLastError()));
  std::unique_ptr<HotKeys> hotkeys(new HotKeys(std::move(deliver)));
  HWND window = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, hotkeys.get());
  if (window == nullptr) return make_error("unable to create the hot-key window: " + system_error_text(GetLastError()));
  hotkeys->window_.reset(window);
  return hotkeys;
}

HotKeys::HotKeys(Deliver deliver) : deliver_(std::move(deliver)) {}

HotKeys::~HotKeys() {
  // window_ is still valid here, because members are destroyed after this body has run.
  for (const auto& [id, virtual_key] : virtual_keys_) UnregisterHotKey(window_.get(), static_cast<int>(id));
  virtual_keys_.clear();
  // jthread asks each watcher to stop and joins it.
  watchers_.clear();
}

LRESULT CALLBACK HotKeys::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    // This message arrives while CreateWindowExW is still running and carries its last argument.
    // Messages before it find a null pointer and get the default handling.
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<HotKeys*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self != nullptr && message == WM_HOTKEY) {
    self->on_hotkey(static_cast<std::uint32_t>(wparam));
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

HotKeyResult HotKeys::register_key(const HotKey& key) {
  auto virtual_key = virtual_key_for_code(key.key_code);
  if (!virtual_key) return {HotKeyStatus::Failed, "the key " + key.key_code + " has no virtual-key code"};
  if (!RegisterHotKey(window_.get(), static_cast<int>(key.id), system_modifiers(key.modifiers), *virtual_key)) {
    // Read at once, before another system call can replace the value.
    DWORD error = GetLastError();
    if (error == ERROR_HOTKEY_ALREADY_REGISTERED) return {HotKeyStatus::AlreadyRegistered, {}};
    return {HotKeyStatus::Failed, system_error_text(error)};
  }
  // Stored only after success, so the map holds just the keys the system has accepted.
  virtual_keys_[key.id] = *virtual_key;
  return {};
}

HotKeyResult HotKeys::unregister_key(const HotKey& key) {
  // On failure the entry stays, and the destructor tries again.
  if (!UnregisterHotKey(window_.get(), static_cast<int>(key.id)))
    return {HotKeyStatus::Failed, system_error_text(GetLastError())};
  virtual_keys_.erase(key.id);
  return {};
}

void HotKeys::on_hotkey(std::uint32_t id) {
  auto found = virtual_keys_.find(id);
  // A press already queued when its key was unregistered ends here.
  if (found == virtual_keys_.end()) return;
  reap_watchers();
  if (deliver_) deliver_(id, KeyState::Pressed);
  // Only the main key is watched: letting go of a modifier first does not
  // end the press.
  auto done = std::make_shared<std::atomic<bool>>(false);
  // Copied for the watcher, which must not read virtual_keys_ while the loop thread may be
  // changing it.
  std::uint8_t virtual_key = found->second;
  // jthread supplies the stop token. A requested stop ends the polling after at most the current
  // sleep and leaves the release unreported.
  std::jthread thread([this, id, virtual_key, done](std::stop_token stop) {
    while (!stop.stop_requested() && key_down(virtual_key)) std::this_thread::sleep_for(kReleasePoll);
    if (!stop.stop_requested() && deliver_) deliver_(id, KeyState::Released);
    // Set as the thread's last act, so joining it afterwards hardly waits.
    done->store(true);
  });
  watchers_.push_back(Watcher{std::move(done), std::move(thread)});
}

void HotKeys::reap_watchers() {
  // Removing a watcher joins its thread. Taking only finished ones keeps the loop thread from
  // waiting on a key that is still held.
  watchers_.remove_if([](const Watcher& watcher) { return watcher.done->load(); });
}

}  // namespace mirvel::platform::win32
